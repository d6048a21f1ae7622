#include "info/DeviceReport.h"

#include <algorithm>

#include "device/ActiveTransport.h"
#include "device/FamilyCode.h"
#include "info/ReportText.h"
#include "info/VersionText.h"

namespace kestrel::info {
namespace {

using device::SelectedRecord;

// Readers of this revision carry a Memory Stick controller and no USB 2.0 firmware.
bool IsMemoryStickReader(const std::array<uint8_t, 3>& revision) { return revision[0] == 0x61 && revision[1] == 0x13; }

std::string SerialText(const std::array<uint8_t, 12>& serial) {
    std::string text;
    for (uint8_t c : serial) {
        if (c != 0) (text += static_cast<char>(c)) += ' ';
    }
    return text;
}

// The eight revision characters are printed by one format, so the text ends at the first zero.
std::string MemoryStickRevisionText(const std::array<uint8_t, 8>& revision) {
    auto end = std::find(revision.begin(), revision.end(), 0);
    return std::string(revision.begin(), end);
}

std::string IdentityLines(const device::DeviceRecord& r) {
    std::string text;
    text += "\n Str Manufacture Name :" + PrintedChars(r.stringManufacturer);
    text += "\n Str Product Name     :" + PrintedChars(r.stringProduct);
    text += "\n Str Serial Number    :" + SerialText(r.stringSerial);
    text += "\n Device VID-PID       :" +
            Format("[%02x%02x]-[%02x%02x]", r.vendorId[0], r.vendorId[1], r.productId[0], r.productId[1]);
    text += "\n Inq Manufacture Name :" + PrintedChars(r.inquiryVendor);
    text += "\n Inq Product Name     :" + PrintedChars(r.inquiryProduct);
    text += "\n Inq Revision         :" + PrintedChars(r.inquiryRevision);
    return text;
}

std::string RevisionLines(const device::DeviceRecord& r, const std::string& familyCode) {
    bool memoryStick = IsMemoryStickReader(r.hardwareRevision);
    bool noUsb20 = memoryStick || device::IsKnownFamily(familyCode);
    std::string text;
    text += "\n USB F/W Revision :" + FirmwareVersionText(r.firmwareVersion);
    text += "\n USB F/W RevisionOrg  :" + BaseFirmwareVersionText(r.baseFirmwareVersion);
    text += "\n MS F/W Revision      :" + (memoryStick ? MemoryStickRevisionText(r.msFirmwareVersion) : "N/A");
    text += "\n USB H/W Revision     :" + HardwareRevisionText(r.hardwareRevision);
    text += "\n USB20 F/W Revision   :" + (noUsb20 ? std::string("N/A") : FirmwareVersionText(r.usb20FirmwareVersion));
    return text;
}

std::string DeviceBlock(const device::DeviceTable& table, device::OsKind os, const device::DriverChoice& driver) {
    const device::DeviceRecord& r = SelectedRecord(table);
    std::string text = Format("\n Total Device Plug In : %x ", table.deviceCount);
    text += Format("\n The Device Select Now is : %x with %x slot.", table.selectedDevice + 1, r.slotCount);
    // The ASPI transport is the only one that addresses a reader by adapter and target.
    if (device::UsesAspi(os, driver))
        text += Format("\n Locate [Adapter:Target] : [%x:%x]", r.aspiAdapter, r.aspiTarget);
    return text;
}

} // namespace

std::string DeviceReportText(const device::DeviceTable& table, device::OsKind os, const device::DriverChoice& driver,
                             const ui::UpdateLog& log) {
    const device::DeviceRecord& r = SelectedRecord(table);
    std::string familyCode = device::FamilyCodeOf(r.hardwareRevision);
    return log.text + SeparatorLine + "\n====  Device String And Inquiry Information     =====" + SeparatorLine +
           IdentityLines(r) + RevisionLines(r, familyCode) + SeparatorLine + "\n" + DeviceBlock(table, os, driver);
}

std::string DeviceNameText(const device::DeviceRecord& record) {
    std::string text = PrintedChars(record.inquiryProduct);
    size_t slots = std::min<size_t>(record.slotCount, record.driveLetters.size());
    for (size_t i = 0; i < slots; ++i) {
        if (record.driveLetters[i] != 0) text += Format("[%c:] ", record.driveLetters[i]);
    }
    return text;
}

void ShowDeviceReport(const device::DeviceState& state, const ui::UpdateLog& log, ui::Ui& ui) {
    const device::DeviceRecord& selected = SelectedRecord(state.table);
    ui.SetReportText(DeviceReportText(state.table, state.osKind, state.driver, log));
    ui.SetDeviceName(DeviceNameText(selected));
}

} // namespace kestrel::info
