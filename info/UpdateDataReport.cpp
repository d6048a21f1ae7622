#include "info/UpdateDataReport.h"

#include "info/ReportText.h"

namespace kestrel::info {
namespace {

const char* OsName(device::OsKind os) {
    switch (os) {
    case device::OsKind::Win9x: return "Windows 98";
    case device::OsKind::WinMe: return "Windows ME";
    case device::OsKind::Win2K: return "Windows 2K";
    case device::OsKind::WinXP: return "Windows XP";
    case device::OsKind::Linux: return "Linux";
    default: return "Unknown";
    }
}

std::string SystemPart(device::OsKind os, const device::DriverChoice& driver, const UpdateData& data) {
    std::string text = SeparatorLine + "\n==== SYSTEM Information For ISP" + SeparatorLine;
    text += "\nOS            : ";
    text += OsName(os);
    if (os == device::OsKind::Win9x || driver.selfDriverSelected == 1)
        text += "\nDevice Driver : " + driver.driverFileName;
    text += "\nISP USB ROMCODE: " + TerminatedText(data.romCodeFile);
    text += "\nISP ADDRESS    : " + TerminatedText(data.addressFile);
    text += "\nISP QZ5900 ROM : " + TerminatedText(data.msRomCodeFile);
    return text;
}

std::string Line(const char* label, bool active, const std::string& value) {
    return std::string("\n") + label + (active ? value : std::string("No Active"));
}

std::string SettingBlock(const UpdateData& data) {
    static const char* const RowLabels[] = {"\n         0 ~ 7 : ", "\n         8 ~ 15: ", "\n        16 ~ 23: ",
                                            "\n        24 ~ 25: "};
    std::string text = "\nDEV_setting    : ";
    for (size_t i = 0; i < data.deviceSetting.size(); ++i) {
        if (i % 8 == 0) text += RowLabels[i / 8];
        text += Format("0x%02x ", data.deviceSetting[i]);
    }
    return text;
}

std::string UpdatePart(const UpdateData& data) {
    std::string text = SeparatorLine + "\n====Update String Or Inquiry Information For ISP " + SeparatorLine;
    text += Line("VID            : ", data.vidValid != 0, Format("0x%04x ", data.vid));
    text += Line("PID            : ", data.pidValid != 0, Format("0x%04x ", data.pid));
    text += Line("Str_Manufacture: ", data.manufacturerLength != 0, PrintedChars(data.manufacturerText));
    text += Line("Str_Product    : ", data.productLength != 0, PrintedChars(data.productText));
    text += Line("Str_Serial     : ", data.serialValid != 0, PrintedChars(data.serialText));
    text += Line("Inq_Manufacture: ", data.inqVendorValid != 0, PrintedChars(data.inqVendorText));
    text += Line("Inq_Product    : ", data.inqProductValid != 0, PrintedChars(data.inqProductText));
    text += Line("Inq_Version    : ", data.inqVersionValid != 0, PrintedChars(data.inqVersionText));
    text += data.deviceSettingValid != 0 ? SettingBlock(data) : std::string("\nDEV_Setting    : No Active");
    return text;
}

} // namespace

std::string UpdateDataReport(device::OsKind os, const device::DriverChoice& driver, const UpdateData& data) {
    return SystemPart(os, driver, data) + UpdatePart(data) + SeparatorLine;
}

} // namespace kestrel::info
