#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace kestrel::device {

// Operating-system class, fixed at start-up. Linux is the native host: every rule treats it as
// WinXP (the pass-through line).
enum class OsKind : uint8_t { Unsupported = 0, Win9x = 1, WinMe = 2, Win2K = 3, WinXP = 4, Linux = 5 };

enum class TransportKind { NtPassThrough, SelfDriver, PortDriver, PortDriver20, Aspi };
inline constexpr int TransportKindCount = 5;

// Whether a transfer programs the image or has the loader compare it.
enum class TransferMode { Program, Verify };

// The mode byte of the transfer commands on the wire.
inline constexpr uint8_t WireMode(TransferMode mode) { return mode == TransferMode::Verify ? 1 : 0; }

enum class CommandKind {
    GetDeviceCount,
    GetSlotCount,
    Inquiry,
    ReadDeviceInfo,
    ReadFirmwareVersion,
    EnterMsIsp,
    EnterIsp,
    GetIspStatus,
    ProgramCode,
    VerifyCode,
};

inline constexpr uint32_t VendorSignature = 0x6B2E1D94;

// Loader status bytes.
inline constexpr uint8_t StatusLoaderRunning = 0x9C;
inline constexpr uint8_t StatusProgrammed = 0xA5;
inline constexpr uint8_t StatusImageMatches = 0x5A;
inline constexpr uint8_t StatusImageDiffers = 0x33;

// The command as the engine hands it to a transport.
struct DeviceCommand {
    CommandKind kind = CommandKind::Inquiry;
    uint8_t device = 0;
    uint8_t lun = 0;
    TransferMode mode = TransferMode::Program;
    uint32_t imageLength = 0;
    uint32_t transferLength = 0;
};

// The controller's information block (528 bytes; 512 on SelfDriver and PortDriver).
inline constexpr size_t DeviceInfoBlockSize = 528;
using DeviceInfoBlock = std::array<uint8_t, DeviceInfoBlockSize>;

namespace InfoBlock {
inline constexpr size_t VendorId = 8;      // 2 bytes, low byte first
inline constexpr size_t ProductId = 10;    // 2 bytes, low byte first
inline constexpr size_t Manufacturer = 46; // 24
inline constexpr size_t Product = 72;      // 16
inline constexpr size_t Serial = 98;       // 12 characters in 16-bit units
inline constexpr size_t FirmwareVersion = 148; // 8
inline constexpr size_t OemCode = 154;
inline constexpr size_t CemCode = 155;
inline constexpr size_t InquiryProduct = 156;  // 16
inline constexpr size_t InquiryVendor = 176;   // 8
inline constexpr size_t InquiryRevision = 184; // 4
inline constexpr size_t MsFirmwareVersion = 188; // 8, byte pairs swapped
inline constexpr size_t BaseFirmwareVersion = 378; // 4
inline constexpr size_t HardwareRevision = 382;    // 3
inline constexpr size_t Usb20FirmwareVersion = 520; // 8
} // namespace InfoBlock

struct DeviceRecord {
    uint32_t present = 0;
    uint8_t slotCount = 0;
    std::array<uint8_t, 5> driveLetters{};
    std::array<uint8_t, 24> stringManufacturer{};
    std::array<uint8_t, 16> stringProduct{};
    std::array<uint8_t, 12> stringSerial{};
    std::array<uint8_t, 8> inquiryVendor{};
    std::array<uint8_t, 16> inquiryProduct{};
    std::array<uint8_t, 4> inquiryRevision{};
    std::array<uint8_t, 2> vendorId{};  // high byte first
    std::array<uint8_t, 2> productId{}; // high byte first
    std::array<uint8_t, 8> firmwareVersion{};
    std::array<uint8_t, 8> msFirmwareVersion{};
    std::array<uint8_t, 3> hardwareRevision{};
    uint8_t aspiAdapter = 0;
    uint8_t aspiTarget = 0;
    std::array<uint8_t, 8> usb20FirmwareVersion{};
    std::array<uint8_t, 4> baseFirmwareVersion{};
};

inline constexpr int MaxDevices = 10;
inline constexpr int MaxSlotsPerDevice = 5;

struct DeviceTable {
    std::array<DeviceRecord, MaxDevices> records{};
    uint8_t deviceCount = 0;
    uint8_t selectedDevice = 0;
    uint8_t slotCount = 0;
};

// The record that commands address. A selection outside the table reads as an empty record.
const DeviceRecord& SelectedRecord(const DeviceTable& table);

// The driver choice of the main window.
struct DriverChoice {
    uint32_t selfDriverSelected = 0;
    std::string driverFileName; // at most 19 characters
    uint32_t usb20PortDriver = 0;
};

// Two complete hardware revisions are known.
inline constexpr std::array<uint8_t, 3> HardwareVersion1{0x61, 0x18, 0x43};
inline constexpr std::array<uint8_t, 3> HardwareVersion2{0x61, 0x38, 0x43};

} // namespace kestrel::device
