#pragma once

// The operator texts of the two reports: the device report in the main window and the "User ISP
// Update Data Dialog" box, and the box when DEVICE.TXT cannot be read.
//
// These texts are fixed to the byte. Operators, their scripts and outside comparisons of the
// reports rely on them exactly as they are. Some carry misspellings, odd blanks or line feeds on
// purpose: do not correct, trim or reword them. A new text gets a new constant. The formats are
// printf formats; their fixed parts are as fixed as the plain texts.
namespace kestrel::info::texts {

// DEVICE.TXT could not be opened (error box).
inline constexpr const char* CannotOpenDeviceFile = "Error: Cannot open [DEVICE.TXT]";

// The device report: its title and the labels of the selected reader's identity, each line
// starting with its line feed.
inline constexpr const char* DeviceReportTitle = "\n====  Device String And Inquiry Information     =====";
inline constexpr const char* StrManufacturerLabel = "\n Str Manufacture Name :";
inline constexpr const char* StrProductLabel = "\n Str Product Name     :";
inline constexpr const char* StrSerialLabel = "\n Str Serial Number    :";
inline constexpr const char* VidPidLabel = "\n Device VID-PID       :";
inline constexpr const char* VidPidFormat = "[%02x%02x]-[%02x%02x]";
inline constexpr const char* InqVendorLabel = "\n Inq Manufacture Name :";
inline constexpr const char* InqProductLabel = "\n Inq Product Name     :";
inline constexpr const char* InqRevisionLabel = "\n Inq Revision         :";
inline constexpr const char* UsbFirmwareLabel = "\n USB F/W Revision :";
inline constexpr const char* UsbBaseFirmwareLabel = "\n USB F/W RevisionOrg  :";
inline constexpr const char* MsFirmwareLabel = "\n MS F/W Revision      :";
inline constexpr const char* UsbHardwareLabel = "\n USB H/W Revision     :";
inline constexpr const char* Usb20FirmwareLabel = "\n USB20 F/W Revision   :";
// A revision the reader does not have.
inline constexpr const char* NotApplicable = "N/A";
// The version records as the report prints them.
inline constexpr const char* FirmwareVersionFormat = "%x.%02x.%02x-200%x-%02d-%02d[OEM-%02x][CEM-%02x]";
inline constexpr const char* BaseFirmwareVersionFormat = "%x.%02x-200%x-%02d-%02d";
// The table's block of the device report, after an empty line.
inline constexpr const char* DeviceBlockGap = "\n";
inline constexpr const char* DeviceCountFormat = "\n Total Device Plug In : %x ";
inline constexpr const char* SelectedDeviceFormat = "\n The Device Select Now is : %x with %x slot.";
inline constexpr const char* AspiPlaceFormat = "\n Locate [Adapter:Target] : [%x:%x]";
// One drive letter in the Device Name field.
inline constexpr const char* DriveLetterFormat = "[%c:] ";

// The update-data box: the system part.
inline constexpr const char* SystemTitle = "\n==== SYSTEM Information For ISP";
inline constexpr const char* OsLabel = "\nOS            : ";
inline constexpr const char* OsWin9x = "Windows 98";
inline constexpr const char* OsWinMe = "Windows ME";
inline constexpr const char* OsWin2K = "Windows 2K";
inline constexpr const char* OsWinXP = "Windows XP";
inline constexpr const char* OsLinux = "Linux";
inline constexpr const char* OsUnknown = "Unknown";
inline constexpr const char* DriverLabel = "\nDevice Driver : ";
inline constexpr const char* RomCodeLabel = "\nISP USB ROMCODE: ";
inline constexpr const char* AddressFileLabel = "\nISP ADDRESS    : ";
inline constexpr const char* MsRomCodeLabel = "\nISP QZ5900 ROM : ";

// The update-data box: the update part. Each field's label follows a line feed, then the value
// or NotActive.
inline constexpr const char* UpdateTitle = "\n====Update String Or Inquiry Information For ISP ";
inline constexpr const char* NotActive = "No Active";
// VID and PID values, and one setting byte.
inline constexpr const char* IdFormat = "0x%04x ";
inline constexpr const char* SettingByteFormat = "0x%02x ";
inline constexpr const char* VidLabel = "VID            : ";
inline constexpr const char* PidLabel = "PID            : ";
inline constexpr const char* StrManufactureFieldLabel = "Str_Manufacture: ";
inline constexpr const char* StrProductFieldLabel = "Str_Product    : ";
inline constexpr const char* StrSerialFieldLabel = "Str_Serial     : ";
inline constexpr const char* InqManufactureFieldLabel = "Inq_Manufacture: ";
inline constexpr const char* InqProductFieldLabel = "Inq_Product    : ";
inline constexpr const char* InqVersionFieldLabel = "Inq_Version    : ";
// The setting bytes, eight to a row, or the whole line when DEVICE.TXT sets none. The two spell
// "setting" differently.
inline constexpr const char* SettingLabel = "\nDEV_setting    : ";
inline constexpr const char* SettingRowLabels[] = {"\n         0 ~ 7 : ", "\n         8 ~ 15: ",
                                                   "\n        16 ~ 23: ", "\n        24 ~ 25: "};
inline constexpr const char* SettingInactiveLine = "\nDEV_Setting    : No Active";

} // namespace kestrel::info::texts
