/*
 * Builds the emulated registry's drive-letter entries. For each slot of each reader it derives
 * three key paths from the reader's inquiry identity, USB ids, serial and slot number, and stores
 * the slot's letter under each one. Key paths and value names pass through RegistryLookupName, so
 * later lookups ignore case.
 */
#include "emulator/DriveLetterRegistry.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace kestrel::emulator {
namespace {

std::string Underscored(std::string_view text) {
    std::string out(text);
    std::replace(out.begin(), out.end(), ' ', '_');
    return out;
}

// Drops trailing blanks, then turns the inner blanks into underscores; an all-blank text becomes
// empty.
std::string Trimmed(std::string_view text) {
    size_t end = text.find_last_not_of(' ');
    return Underscored(end == std::string_view::npos ? std::string_view{} : text.substr(0, end + 1));
}

// Enum\SCSI\ followed by the inquiry vendor, product and first revision character.
std::string ScsiEnumPrefix(const ReaderSettings& r) {
    return "Enum\\SCSI\\" + Underscored(r.inquiry.vendor) + Underscored(r.inquiry.product) +
           Underscored(r.inquiry.revision.substr(0, 1));
}

std::string UsbIds(const ReaderSettings& r) {
    char ids[32];
    // Each id byte prints as two lower-case hex digits, so vid 0x0ABC gives VID_0abc.
    std::snprintf(ids, sizeof ids, "VID_%02x%02x&PID_%02x%02x&", r.vid >> 8, r.vid & 0xFF, r.pid >> 8, r.pid & 0xFF);
    return ids;
}

// Zero characters inside the serial field are left out wherever they fall.
std::string SerialText(const ReaderSettings& r) {
    std::string s;
    for (char c : r.serial)
        if (c != '\0') s += c;
    return s;
}

// Slot 3 gives 03. The USB storage key instead appends the plain number and 00, so slot 3 there
// gives 300.
std::string TwoDigits(int slot) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%02d", slot);
    return digits;
}

} // namespace

std::string RegistryLookupName(std::string_view name) {
    std::string out(name);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string PortDriverKey(const ReaderSettings& reader, int slot) {
    return ScsiEnumPrefix(reader) + "\\QMSYSDRV&DISK&0000USB&" + UsbIds(reader) + SerialText(reader) + TwoDigits(slot);
}

std::string Usb20PortDriverKey(const ReaderSettings& reader, int slot) {
    return ScsiEnumPrefix(reader) + "\\QM20SYSD&DISK&0000USB&" + UsbIds(reader) + SerialText(reader) + TwoDigits(slot);
}

std::string UsbStorageKey(const ReaderSettings& reader, int slot) {
    return ScsiEnumPrefix(reader) + "\\USBSTOR&DISK&VEN_" + Trimmed(reader.inquiry.vendor) + "&PROD_" +
           Trimmed(reader.inquiry.product) + "&REV_" + Trimmed(reader.inquiry.revision) + "&" +
           SerialText(reader) + "&" + std::to_string(slot) + "00";
}

Registry BuildDriveLetterRegistry(const Scenario& scenario) {
    Registry registry;
    for (const ReaderSettings& reader : scenario.readers) {
        for (size_t k = 0; k < reader.slots.size(); ++k) {
            // A string value: the letter and its terminating zero.
            std::vector<uint8_t> letter{static_cast<uint8_t>(reader.slots[k]), 0};
            // The same letter goes under all three key forms, so a lookup under any of them finds
            // it. A later reader with the same identity and slot overwrites the earlier entry.
            for (const auto& key : {PortDriverKey(reader, int(k)), Usb20PortDriverKey(reader, int(k)),
                                    UsbStorageKey(reader, int(k))})
                registry[RegistryLookupName(key)][RegistryLookupName("CurrentDriveLetterAssignment")] = letter;
        }
    }
    return registry;
}

} // namespace kestrel::emulator
