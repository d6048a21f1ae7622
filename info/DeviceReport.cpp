/*
 * Builds the main window's texts for the selected reader from the device table. The report is the
 * update log followed by identity strings, USB and inquiry identifiers, firmware and hardware
 * revisions, and a block giving the device count, the selected position and, for ASPI, the adapter
 * and target. DeviceNameText appends drive letters to the inquiry product name, and
 * ShowDeviceReport hands both texts to the Ui.
 */
#include "info/DeviceReport.h"

#include <algorithm>

#include "device/ActiveTransport.h"
#include "device/FamilyCode.h"
#include "info/ReportText.h"
#include "info/Texts.h"
#include "info/VersionText.h"

namespace kestrel::info {
namespace {

using device::SelectedRecord;

// Readers of this revision carry a Memory Stick controller and no USB 2.0 firmware.
bool IsMemoryStickReader(const std::array<uint8_t, 3>& revision) { return revision[0] == 0x61 && revision[1] == 0x13; }

// Each nonzero byte is printed followed by a space, and zero bytes are skipped wherever they
// occur, so the bytes 'A', 'B', 0, 'C' give "A B C ".
std::string SerialText(const std::array<uint8_t, 12>& serial) {
    std::string text;
    for (uint8_t c : serial) {
        if (c != 0) (text += static_cast<char>(c)) += ' ';
    }
    return text;
}

// The eight revision characters are printed by one format, so the text ends at the first zero.
std::string MemoryStickRevisionText(const std::array<uint8_t, 8>& revision) {
    // A revision with no zero byte yields all eight characters.
    auto end = std::find(revision.begin(), revision.end(), 0);
    return std::string(revision.begin(), end);
}

std::string IdentityLines(const device::DeviceRecord& r) {
    std::string text;
    text += texts::StrManufacturerLabel + PrintedChars(r.stringManufacturer);
    text += texts::StrProductLabel + PrintedChars(r.stringProduct);
    text += texts::StrSerialLabel + SerialText(r.stringSerial);
    text += texts::VidPidLabel +
            Format(texts::VidPidFormat, r.vendorId[0], r.vendorId[1], r.productId[0], r.productId[1]);
    text += texts::InqVendorLabel + PrintedChars(r.inquiryVendor);
    text += texts::InqProductLabel + PrintedChars(r.inquiryProduct);
    text += texts::InqRevisionLabel + PrintedChars(r.inquiryRevision);
    return text;
}

std::string RevisionLines(const device::DeviceRecord& r, const std::string& familyCode) {
    bool memoryStick = IsMemoryStickReader(r.hardwareRevision);
    // The USB 2.0 line reads "not applicable" for a Memory Stick revision or for any family code
    // that device::IsKnownFamily accepts; otherwise the version is formatted.
    bool noUsb20 = memoryStick || device::IsKnownFamily(familyCode);
    std::string text;
    text += texts::UsbFirmwareLabel + FirmwareVersionText(r.firmwareVersion);
    text += texts::UsbBaseFirmwareLabel + BaseFirmwareVersionText(r.baseFirmwareVersion);
    text += texts::MsFirmwareLabel +
            (memoryStick ? MemoryStickRevisionText(r.msFirmwareVersion) : std::string(texts::NotApplicable));
    text += texts::UsbHardwareLabel + HardwareRevisionText(r.hardwareRevision);
    text += texts::Usb20FirmwareLabel +
            (noUsb20 ? std::string(texts::NotApplicable) : FirmwareVersionText(r.usb20FirmwareVersion));
    return text;
}

std::string DeviceBlock(const device::DeviceTable& table, device::OsKind os, const device::DriverChoice& driver) {
    const device::DeviceRecord& r = SelectedRecord(table);
    std::string text = Format(texts::DeviceCountFormat, table.deviceCount);
    // selectedDevice is zero-based in the table but shown one-based, so index 0 prints as device
    // 1.
    text += Format(texts::SelectedDeviceFormat, table.selectedDevice + 1, r.slotCount);
    // The ASPI transport is the only one that addresses a reader by adapter and target.
    if (device::UsesAspi(os, driver))
        text += Format(texts::AspiPlaceFormat, r.aspiAdapter, r.aspiTarget);
    return text;
}

} // namespace

std::string DeviceReportText(const device::DeviceTable& table, device::OsKind os, const device::DriverChoice& driver,
                             const ui::UpdateLog& log) {
    const device::DeviceRecord& r = SelectedRecord(table);
    // The family code matters only to RevisionLines, where it decides whether the USB 2.0 firmware
    // version is printed.
    std::string familyCode = device::FamilyCodeOf(r.hardwareRevision);
    return log.text + SeparatorLine + texts::DeviceReportTitle + SeparatorLine + IdentityLines(r) +
           RevisionLines(r, familyCode) + SeparatorLine + texts::DeviceBlockGap + DeviceBlock(table, os, driver);
}

std::string DeviceNameText(const device::DeviceRecord& record) {
    std::string text = PrintedChars(record.inquiryProduct);
    // Only the first slotCount letters are read, capped at the array's size so that a large
    // slotCount stays within it; zero letters are skipped.
    size_t slots = std::min<size_t>(record.slotCount, record.driveLetters.size());
    for (size_t i = 0; i < slots; ++i) {
        if (record.driveLetters[i] != 0) text += Format(texts::DriveLetterFormat, record.driveLetters[i]);
    }
    return text;
}

void ShowDeviceReport(const device::DeviceState& state, const ui::UpdateLog& log, ui::Ui& ui) {
    const device::DeviceRecord& selected = SelectedRecord(state.table);
    ui.SetReportText(DeviceReportText(state.table, state.osKind, state.driver, log));
    ui.SetDeviceName(DeviceNameText(selected));
}

} // namespace kestrel::info
