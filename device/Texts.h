#pragma once
#include <string_view>

// The operator texts of the transports: boxes, report lines and console lines.
//
// These texts are fixed to the byte. Operators, their scripts and outside comparisons of reports
// and console output rely on them exactly as they are. Some carry misspellings, odd blanks or line
// feeds on purpose: do not correct, trim or reword them. A new text gets a new constant.
namespace kestrel::device::texts {

// ASPI (Windows Me without the self driver).
inline constexpr const char* MissingAspiBox =
    " No ASPI for WIN32 support detected.\n This program need ASPI in WinMe system.";
inline constexpr const char* AspiStatusErrorBox = "Windows ASPI status Error";
inline constexpr std::string_view AspiLoadFailedConsole = "Load WNASPI32.DLL or Get Function Address Fail \n";
inline constexpr std::string_view AspiLoadFailedLine = "Load WNASPI32.DLL or Get Function Address Fail!!!";
inline constexpr std::string_view NoAspiLine = "No ASPI for WIN32 support detected!!!";

// The drive could not be opened or is not the selected reader (pass-through and ASPI runs).
inline constexpr std::string_view AccessDiskFailedLine = "ERROR: Access Disk Drive Failed!!!";

// The self driver (Windows 2000 with SelfDriverSel).
inline constexpr std::string_view SelfDriverLoadFailedConsole = "Loading DarIVA.Sys is Failed!\n";
inline constexpr std::string_view SelfDriverLoadFailedLine = "ERROR: Loading DarIVA.Sys is Failed!!!";

// The plain box when the port driver did not take the Memory Stick trigger block.
inline constexpr const char* WriteDataErrorBox = "Write data Error\n";

} // namespace kestrel::device::texts
