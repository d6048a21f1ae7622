#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kestrel::emulator {

// A scenario that cannot be used; what() is a one-line reason.
struct ScenarioError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

inline constexpr size_t MainFlashSize = 65536;
inline constexpr size_t MsFlashSize = 32768;

// Inquiry texts as the reader answers them, blank-padded to 8/16/4.
struct InquiryTexts {
    std::string vendor = "        ";
    std::string product = "USB Reader      ";
    std::string revision = "01.A";
};

// The reader's place on the ASPI bus: one target per slot.
struct ReaderAspi {
    int adapter = 0;
    std::vector<int> targets; // empty in a parsed scenario only when the reader has no slots
};

// Scripted misbehaviour, keyed by command name (EnterIsp, GetIspStatus, ...).
struct FaultScript {
    // 1-based occurrences, counted per command over the whole run, that fail at the transport.
    std::map<std::string, std::vector<int>> fail;
    // ASPI only: occurrences that the library refuses at submission and never completes.
    std::map<std::string, std::vector<int>> refuse;
    // Loader answers to GetIspStatus after the named command, consumed in order.
    std::map<std::string, std::vector<uint8_t>> status;
};

struct ReaderSettings {
    std::vector<char> slots{'E', 'F'}; // one drive letter per card slot
    ReaderAspi aspi;
    InquiryTexts inquiry;
    std::string manufacturer = "Generic";  // at most 24 characters
    std::string productName = "Card Reader"; // at most 16
    std::string serial = "000000000001";     // at most 12
    uint16_t vid = 0x1234;
    uint16_t pid = 0x5678;
    std::array<uint8_t, 3> hardwareRevision{0x61, 0x18, 0x43};
    std::array<uint8_t, 8> firmwareVersion{0x01, 0x02, 0x03, 0x04, 0x06, 0x15, 0x01, 0x01};
    std::array<uint8_t, 4> baseFirmwareVersion{0x01, 0x02, 0x43, 0x15};
    std::array<uint8_t, 8> usb20FirmwareVersion{};
    std::string msRevision = "verM1.3a";
    std::string msLoaderRevision = "verL1.0a";
    std::vector<uint8_t> flash = std::vector<uint8_t>(MainFlashSize, 0xFF);
    std::vector<uint8_t> msFlash = std::vector<uint8_t>(MsFlashSize, 0xFF);
    FaultScript faults;
};

enum class OsName { Win95, Win98, WinMe, Nt4, Win2k, WinXp, Vista, Win7, Linux };

struct Scenario {
    OsName os = OsName::WinXp;
    std::optional<std::array<int, 3>> date; // year, month, day; none = today
    bool realTime = false;
    std::vector<std::string> drivers{"DARIVA.SYS", "QMDKPDRV.PDR", "QM20DISK.PDR", "VA_DOVE.PDR"};
    std::vector<std::string> busyDrivers; // installed, but held open by another program
    std::optional<int> aspiAdapters; // none = no ASPI library installed
    std::vector<char> disks{'C'};
    std::vector<ReaderSettings> readers;
};

// Reads a scenario; relative flash paths are taken from baseDir. Throws ScenarioError.
Scenario ParseScenario(const nlohmann::json& j, const std::filesystem::path& baseDir);
// Reads and parses a scenario file. Throws ScenarioError.
Scenario LoadScenarioFile(const std::filesystem::path& file);
// A Windows XP machine with disk C and one reader (slots E and F), every driver installed.
Scenario DemoScenario();

} // namespace kestrel::emulator
