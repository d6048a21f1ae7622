#pragma once

// The operator texts of the main window's logic: its boxes, the report lines it adds, the driver
// list's label, and the reasons a platform or the job history cannot be used.
//
// These texts are fixed to the byte. Operators, their scripts and outside comparisons of boxes
// and reports rely on them exactly as they are. Some carry misspellings ("Unknow", "more then",
// "Oor") or odd blanks on purpose: do not correct, trim or reword them. A new text gets a new
// constant. Where a text is built around a value, its fixed parts are here as Prefix and Suffix.
namespace kestrel::app::texts {

// ---- Start-up and the device refresh.

inline constexpr const char* UnsupportedSystem = "This program must run under win9x or WinMe or Win2K or WinXP";
// Followed by the driver file's name.
inline constexpr const char* DriverNotLoadedPrefix = "Error: Can't Load the Driver ";
inline constexpr const char* DriverNotLoadedHint = "  P/S: Device Not Ready Or Error Driver select.";
inline constexpr const char* DriverNotLoadedBox = "Error!!! Device not ready Or Error Driver select";
inline constexpr const char* DeviceNotReady = "ERROR: Device Not Ready when GET DEVICE VERSION!! ";
inline constexpr const char* DeviceNotReadyHint = "  P/S: After ISP/Verify Device must plug-out first!";
// SelfDriverSel clicked where the driver cannot be used.
inline constexpr const char* SelfDriverRefused = "AP must run under win98 or WinMe with self-driver";

// Labels of the driver list: a driver to choose, or the reader's product name.
inline constexpr const char* DriverSelectLabel = "Driver Select";
inline constexpr const char* ProductNameLabel = "Inq.ProductName";

// ---- The firmware buttons.

inline constexpr const char* IspSystemRefused = "ISP_E1: ISP must run under win98 or WinMe or Win2K or WinXP";
inline constexpr const char* IspNotArmed = "ISP_E2: Before ISP, Please select the [ISP_ena] first!!!";
// Followed by the driver file's name.
inline constexpr const char* IspDriverNotLoadedE3Prefix = "ISP_E3: Can't Load the Driver : ";
inline constexpr const char* IspDriverNotLoadedE4Prefix = "ISP_E4: Can't Load the Driver : ";
inline constexpr const char* IspDriverNotLoadedE6Prefix = "ISP_E6: Can't Load the Driver : ";
inline constexpr const char* HardwareRefusedMe =
    "ISP_E5: ISP must run under win98 or WinMe or WIN2K with DRIVER Install.";
inline constexpr const char* HardwareRefused2K =
    "ISP_E7: ISP must run under win98 or WinMe or WIN2K with DRIVER Install.";
inline constexpr const char* HardwareRefusedXp =
    "ISP_E8: ISP must run under win98 or WinMe or WIN2K with DRIVER Install.";
inline constexpr const char* MsNeedsDriver = "ISP_E9: ISP must run under win98 or WinMe with DRIVER Install.";
inline constexpr const char* UnknownError = "Error: Unknow error happen!!!";
inline constexpr const char* MoreThanOneReader =
    "ISP_E8: There are more then one USB device were detected!!!\n        ISP can't process normally!!! ";
inline constexpr const char* VerifySystemRefused =
    "Verify must run under win98 or WinMe or Win2K Oor WinXP with self-driver";
inline constexpr const char* VerifyNotArmed = "Before Verify Firmware, Please select the [ISP_ena] first!!!";
// Followed by the driver file's name.
inline constexpr const char* VerifyDriverNotLoadedPrefix = "Can't Load the Driver : ";
// The counters after a programming job, each followed by its value in hex.
inline constexpr const char* SuccessCountPrefix = "\nSuccess Number Of ISP: ";
inline constexpr const char* ErrorCountPrefix = "Error   Number Of ISP: ";
inline constexpr const char* TotalCountPrefix = "Total   Number Of ISP: ";

// ---- The programs' one-line description (both front ends' --help).

inline constexpr const char* ProgramDescription = "Kestrel ISP: firmware update of USB card-reader controllers";

// ---- Why a run cannot start or a job is not recorded (the front ends print them as reasons).

// "scenario " file " cannot be read: " what went wrong
inline constexpr const char* ScenarioUnreadablePrefix = "scenario ";
inline constexpr const char* ScenarioUnreadableMiddle = " cannot be read: ";
// Followed by the trace file's name.
inline constexpr const char* TraceUnwritablePrefix = "cannot write the trace file ";
inline constexpr const char* TraceNeedsEmulation = "a trace is recorded only on the emulated machine (--emulate)";
// "history " file ": " the database's own reason, or HistoryNotOpened
inline constexpr const char* HistoryReasonPrefix = "history ";
inline constexpr const char* HistoryReasonMiddle = ": ";
inline constexpr const char* HistoryNotOpened = "cannot be opened";
// "history " file ": not a history of this program (schema " version ")"
inline constexpr const char* HistoryForeignMiddle = ": not a history of this program (schema ";
inline constexpr const char* HistoryForeignSuffix = ")";

// The production bench (station mode).
inline constexpr const char* StationNeedsPassThrough =
    "the station programs readers at once only on the pass-through line (Windows 2000 or XP without the "
    "self driver, or a Linux host): the self driver's requests name no reader, a port driver has one "
    "handle for one opener, and the ASPI scan reads every reader's block from target 0 of its adapter";

} // namespace kestrel::app::texts
