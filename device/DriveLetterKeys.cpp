/*
 * Builds the registry key paths that hold each slot's drive letter, one builder per way of
 * reaching the reader, and reads a letter back from a key. Every key is made from a DeviceRecord's
 * text: the ids as hex, inquiry strings with blanks as underscores, the serial text and the slot
 * number, each formatted the way its enumerator names keys.
 */
#include "device/DriveLetterKeys.h"

#include <array>
#include <cstdio>

#include "platform/OwnedHandle.h"

namespace kestrel::device {
namespace {

constexpr std::string_view DriveLetterValue = "CurrentDriveLetterAssignment";
// Five bytes are read, though only the first is returned as the letter.
constexpr uint32_t DriveLetterValueSize = 5;

std::string UsbIds(const DeviceRecord& r) {
    char ids[32];
    // Ids are printed high byte first and lowercase, as DecodeInfoBlock stores them. Vendor {0x12,
    // 0x34} and product {0x56, 0x78} give "VID_1234&PID_5678&", 18 characters, well inside 32.
    std::snprintf(ids, sizeof ids, "VID_%02x%02x&PID_%02x%02x&", r.vendorId[0], r.vendorId[1], r.productId[0],
                  r.productId[1]);
    return ids;
}

// Characters appended one by one as "%c" would: a zero adds nothing.
template <size_t N>
std::string Characters(const std::array<uint8_t, N>& field, size_t count = N, bool blanksAsUnderscores = false) {
    std::string text;
    for (size_t i = 0; i < count && i < N; ++i) {
        if (field[i] == 0) continue;
        // Blanks become underscores only when asked; every other nonzero byte is cast unchanged.
        text += blanksAsUnderscores && field[i] == ' ' ? '_' : static_cast<char>(field[i]);
    }
    return text;
}

// The field without its trailing blanks, every other blank written as "_".
template <size_t N>
std::string Trimmed(const std::array<uint8_t, N>& field) {
    size_t end = N;
    while (end > 0 && (field[end - 1] == ' ' || field[end - 1] == 0)) --end;
    return Characters(field, end, true);
}

std::string TwoDigits(int slot) {
    char digits[8];
    // Slot 3 gives "03"; slots 0 to 99 always take exactly two digits.
    std::snprintf(digits, sizeof digits, "%02d", slot);
    return digits;
}

// Enum\SCSI\, then the inquiry vendor, product and first revision character, blanks as "_".
std::string ScsiEnumPrefix(const DeviceRecord& r) {
    // Fixed widths 8 and 16 keep any blank padding as underscores, unlike Trimmed, and only the
    // first revision character is kept.
    return "Enum\\SCSI\\" + Characters(r.inquiryVendor, 8, true) + Characters(r.inquiryProduct, 16, true) +
           Characters(r.inquiryRevision, 1, true);
}

} // namespace

std::string PortDriverLetterKey(const DeviceRecord& record, int slot) {
    return "Enum\\SCSI\\________USB_DISK_DRIVER_0\\QMSYSDRV&DISK&0000USB&" + UsbIds(record) +
           Characters(record.stringSerial) + TwoDigits(slot);
}

std::string Usb20PortDriverLetterKey(const DeviceRecord& record, int slot) {
    return ScsiEnumPrefix(record) + "\\QM20SYSD&DISK&0000USB&" + UsbIds(record) + Characters(record.stringSerial) +
           TwoDigits(slot);
}

std::string UsbStorageLetterKey(const DeviceRecord& record, int slot) {
    // The slot is written in decimal followed by "00", so slot 2 ends the key with "&200".
    return ScsiEnumPrefix(record) + "\\USBSTOR&DISK&VEN_" + Trimmed(record.inquiryVendor) + "&PROD_" +
           Trimmed(record.inquiryProduct) + "&REV_" + Trimmed(record.inquiryRevision) + "&" +
           Characters(record.stringSerial) + "&" + std::to_string(slot) + "00";
}

uint8_t ReadDriveLetter(platform::Platform& platform, const std::string& key) {
    const auto handle = platform::OpenRegistryKey(platform, key);
    // A key that cannot be opened reads as 0, the same as a missing value.
    if (!handle) return 0;
    std::array<uint8_t, DriveLetterValueSize> value{};
    uint32_t size = DriveLetterValueSize;
    // Only the first byte of the value is used; a failed query also gives 0.
    return platform.RegQueryValue(handle.get(), DriveLetterValue, value.data(), &size) ? value[0] : 0;
}

} // namespace kestrel::device
