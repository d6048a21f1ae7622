/*
 * Builds the text of the update-data box: a system part with OS, driver and image file names, then
 * one line per update field and the setting bytes, closed by a separator. Each part opens with a
 * separator, its title and another separator; fields whose flag or length is zero print NotActive
 * instead of their bytes.
 */
#include "info/UpdateDataReport.h"

#include "info/ReportText.h"
#include "info/Texts.h"

namespace kestrel::info {
namespace {

// OS kinds not listed here print as Unknown.
const char* OsName(device::OsKind os) {
    switch (os) {
    case device::OsKind::Win9x: return texts::OsWin9x;
    case device::OsKind::WinMe: return texts::OsWinMe;
    case device::OsKind::Win2K: return texts::OsWin2K;
    case device::OsKind::WinXP: return texts::OsWinXP;
    case device::OsKind::Linux: return texts::OsLinux;
    default: return texts::OsUnknown;
    }
}

std::string SystemPart(device::OsKind os, const device::DriverChoice& driver, const UpdateData& data) {
    std::string text = SeparatorLine + texts::SystemTitle + SeparatorLine;
    text += texts::OsLabel;
    text += OsName(os);
    // The driver line appears only on Win9x or when selfDriverSelected is exactly 1.
    if (os == device::OsKind::Win9x || driver.selfDriverSelected == 1)
        text += texts::DriverLabel + driver.driverFileName;
    text += texts::RomCodeLabel + TerminatedText(data.romCodeFile);
    text += texts::AddressFileLabel + TerminatedText(data.addressFile);
    text += texts::MsRomCodeLabel + TerminatedText(data.msRomCodeFile);
    return text;
}

// The caller builds the value even for an inactive field; it is then dropped.
std::string Line(const char* label, bool active, const std::string& value) {
    return std::string("\n") + label + (active ? value : std::string(texts::NotActive));
}

std::string SettingBlock(const UpdateData& data) {
    std::string text = texts::SettingLabel;
    for (size_t i = 0; i < data.deviceSetting.size(); ++i) {
        // Labels at bytes 0, 8, 16 and 24 start the four rows; the 26 bytes leave two in the last
        // row.
        if (i % 8 == 0) text += texts::SettingRowLabels[i / 8];
        text += Format(texts::SettingByteFormat, data.deviceSetting[i]);
    }
    return text;
}

std::string UpdatePart(const UpdateData& data) {
    std::string text = SeparatorLine + texts::UpdateTitle + SeparatorLine;
    text += Line(texts::VidLabel, data.vidValid != 0, Format(texts::IdFormat, data.vid));
    text += Line(texts::PidLabel, data.pidValid != 0, Format(texts::IdFormat, data.pid));
    // Text fields print through PrintedChars, so zero bytes, as in the zero-padded serial, vanish.
    text += Line(texts::StrManufactureFieldLabel, data.manufacturerLength != 0, PrintedChars(data.manufacturerText));
    text += Line(texts::StrProductFieldLabel, data.productLength != 0, PrintedChars(data.productText));
    text += Line(texts::StrSerialFieldLabel, data.serialValid != 0, PrintedChars(data.serialText));
    text += Line(texts::InqManufactureFieldLabel, data.inqVendorValid != 0, PrintedChars(data.inqVendorText));
    text += Line(texts::InqProductFieldLabel, data.inqProductValid != 0, PrintedChars(data.inqProductText));
    text += Line(texts::InqVersionFieldLabel, data.inqVersionValid != 0, PrintedChars(data.inqVersionText));
    text += data.deviceSettingValid != 0 ? SettingBlock(data) : std::string(texts::SettingInactiveLine);
    return text;
}

} // namespace

std::string UpdateDataReport(device::OsKind os, const device::DriverChoice& driver, const UpdateData& data) {
    return SystemPart(os, driver, data) + UpdatePart(data) + SeparatorLine;
}

} // namespace kestrel::info
