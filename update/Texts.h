#pragma once
#include <string_view>

// The operator texts of the firmware jobs: report lines, boxes and the status window's labels.
//
// These texts are fixed to the byte. Operators, their scripts and outside comparisons of reports
// rely on them exactly as they are. Many carry misspellings ("sucessfull", "reponse", "Unknow",
// "Cammand", "2st Time", a leading "n" in "nError!!!"), doubled or trailing blanks and line feeds
// on purpose: do not correct, trim or reword them. A new text gets a new constant. Where a line
// is built around a value, its fixed parts are here as Prefix and Suffix.
namespace kestrel::update::texts {

// ---- The frame of a job's report.

// 56 "=": opens a job's report and closes its blocks.
inline constexpr std::string_view JobSeparator = "========================================================";
static_assert(JobSeparator.size() == 56);
inline constexpr std::string_view ProgramBanner = "==  Internal System Program Ver1.60             ";
inline constexpr std::string_view VerifyBanner = "==  Verify Firmware Program Ver1.60             ";
inline constexpr std::string_view MsProgramBanner = "==  MS Internal System Program Ver1.10                ==";
inline constexpr std::string_view MsVerifyBanner = "==  MS Romcode Verify Program  Ver1.10                ==";
// "==  ROMCODE = " image " || VxD DRIVER = " driver " "
inline constexpr const char* FilesLinePrefix = "==  ROMCODE = ";
inline constexpr const char* FilesLineDriver = " || VxD DRIVER = ";
inline constexpr const char* FilesLineSuffix = " ";
inline constexpr const char* CounterLineFormat = "==  CEM= 0x%02x || PC= 0x%02x || CNT= 0x%04x";
// "SERIAL NUMBER: " and the serial the image is stamped with.
inline constexpr const char* SerialNumberPrefix = "SERIAL NUMBER: ";

// ---- Refusals before the loader is entered.

// Followed by the year.
inline constexpr const char* YearTooSmallPrefix = "Error!!! Year too small, ";
// "Error!!! String address in " address file " points outside the ROM code!!!"
inline constexpr const char* AddressOutsidePrefix = "Error!!! String address in ";
inline constexpr const char* AddressOutsideSuffix = " points outside the ROM code!!!";
// "Error!!! Can Not Open " file name, then what the file is.
inline constexpr const char* CannotOpenPrefix = "Error!!! Can Not Open ";
inline constexpr const char* AddressFileSuffix = " String address file.";
inline constexpr const char* ImageFileSuffix = " ISP Binary ROM Code";
// Followed directly by the address file's name.
inline constexpr const char* AddressFileShortPrefix = "Error!!! Problem reading file";
inline constexpr const char* ImageLengthUnknown = "Error!!! File length error !!!,-1";
// Followed by the image's length.
inline constexpr const char* ImageTooLargePrefix = "Error!!! File too large !!!, ";
inline constexpr const char* ImageEmptyBox = "Error!!! Problem reading file!!!";
inline constexpr const char* ImageEmptyLine = "Error!!! Problem reading ROM code file!!!";
// The image does not fit the reader (compatibility checks).
inline constexpr std::string_view HardwareVersionWrong = "nError!!! HardWare version not correct!!!";
inline constexpr std::string_view EncodingWrong = "nError!!! Firmware encoding not correct!!!";
inline constexpr std::string_view FirmwareWrong = "nError!!! This Firmware not correct!!!";
// SERIAL.TXT.
inline constexpr const char* CannotOpenSerial = "Error!!!  Can Not Open Serial.txt !!!";
inline constexpr const char* SerialCounterWrong = "Error!!! CEM,PC,SERIAL Not Correct !!!";
inline constexpr const char* CannotSaveSerial = "nError!!! Cannot save [SERIAL.TXT], program terminate";
// A serial number of the counter that the job history shows as written by a successful job.
inline constexpr const char* SerialAlreadyWrittenPrefix = "Error!!! SERIAL NUMBER ";
inline constexpr const char* SerialAlreadyWrittenSuffix =
    " was already written by an earlier job, SERIAL.TXT is behind the job history!!!";

// ---- The program and verify runs.

// Labels beside the status window's bar.
inline constexpr const char* IspStatusLabel = "    ISP status : ";
inline constexpr const char* VerifyStatusLabel = "Verify status : ";
inline constexpr const char* MsVerifyStatusLabel = " Verify status : ";

// Entering the loader. Where a box and its report line differ, the line is ...Line.
inline constexpr const char* JumpIspFailed = "Error!!! JMP ISP STATUS ERROR!!!";
inline constexpr const char* JumpVerifyFailedLine = "Error!!! JMP Verify STATUS ERROR!!!";
inline constexpr const char* GetIspStatusFailed = "Error!!! GET ISP STATUS ERROR!!!";
inline constexpr const char* GetVerifyStatusFailedLine = "Error!!! GET Verify STATUS ERROR!!!";
// Prefix, the status in hex, then LoaderNotEnteredSuffix.
inline constexpr const char* IspLoaderNotEnteredPrefix = "Error!!! DEBUG : JMP ISP reponse status : ";
inline constexpr const char* VerifyLoaderNotEnteredPrefix = "Error!!! DEBUG : JMP Verify reponse status : ";
inline constexpr const char* LoaderNotEnteredSuffix = "\nError!!! JMP ISP reponse status  != 0x9c !!!";
// Prefix, the status in hex, then the bracketed suffix.
inline constexpr const char* IspStatusPrefix = "SUCCESS! ISP STATUS:";
inline constexpr const char* VerifyStatusPrefix = "SUCCESS! Verify STATUS:";
inline constexpr const char* JumpedIntoIspSuffix = " [Firmware jump into ISP now]";
inline constexpr const char* StartVerifySuffix = " [Start Verify Firmware now]";
inline constexpr const char* WriteDataSuccessfulSuffix = " [Write Data sucessfull]";
inline constexpr const char* VerifyDataSuccessfulSuffix = " [Verify Data sucessfull]";

// The transfers.
inline constexpr const char* ProgramTransferFailed = "Error!!! ISP TRANSFER DATA ERROR WHEN PROGRAMING CODE!!!";
inline constexpr const char* ProgramStatusFailed = "Error!!! GET ISP STATUS ERROR WHEN PROGRAMING CODE!!!";
inline constexpr const char* NotProgrammed = "ERROR!!! JMP ISP reponse status  != 0xA5 !!!";
inline constexpr const char* VerifyTransferFailed = "ERROR!!! ISP VERIFY Transfer Data Error!!!";
inline constexpr const char* ProgramVerifyStatusFailed = "ERROR!!! GET ISP STATUS ERROR WHEN SEND DATA VERIFY!!!";
inline constexpr const char* VerifyStatusFailed = "ERROR!!! GET Verify STATUS ERROR WHEN SEND DATA VERIFY!!!";
inline constexpr const char* ProgramImageDiffers = "Error!!! ISP Data Verify Error, Program Fail!!!";
inline constexpr const char* ProgramUnknownStatusBox =
    "Error!!! ISP reponse status  != 0x5A or 0x33 !!!, Unknow Error Happen!!!";
inline constexpr const char* ProgramUnknownStatusLine = "Error! ISP status != 0x5A or 0x33 !, Unknow Error Happen!!!";
inline constexpr const char* VerifyImageDiffers = "Error!!! Uncorrect Firmware version, Verify Fail !!!";
inline constexpr const char* VerifyUnknownStatusBox =
    "Error!!! Verify Reponse status  != 0x5A or 0x33 !!!, Unknow Error Happen!!!";
inline constexpr const char* VerifyUnknownStatusLine =
    "Error! Verify Reponse status != 0x5A or 0x33 !, Unknow Error Happen!!!";

// Before the second and third attempt (update/JobReport.h chooses). The third attempt is "2st".
inline constexpr std::string_view RetryProgramFirst = "Warning! Retry program the Firmware : 1st Time!!!";
inline constexpr std::string_view RetryProgramSecond = "Warning! Retry program the Firmware : 2st Time!!!";
inline constexpr std::string_view RetryVerifyFirst = "Warning! Retry Verify the Firmware : 1st Time!!!";
inline constexpr std::string_view RetryVerifySecond = "Warning! Retry Verify the Firmware : 2st Time!!!";

// ---- The Memory Stick job.

inline constexpr const char* MsNotReady =
    "ERROR: Device Not Ready for ISP!! \n  P/S: May be the [MS Card not insert] or other problem!!!";
// Followed by the sub-controller's revision.
inline constexpr const char* MsRevisionLabel = "MS 32K Revision :";
inline constexpr const char* MsRevisionBeforeIspLabel = "MS 32K Revision[before ISP]:";
inline constexpr const char* MsVerifyNotSupported = "ERROR: Device Not Support Verify Cammand!! ";
inline constexpr const char* MsJumpFailed = "Error!!! JMP MS ISP STATUS ERROR!!!";
inline constexpr const char* MsGetStatusFailed = "Error!!! GET MS ISP STATUS ERROR!!!";
// Prefix, the status in hex, then the suffix.
inline constexpr const char* MsLoaderNotEnteredPrefix = "Error!!! DEBUG : JMP MS ISP reponse status : ";
inline constexpr const char* MsLoaderNotEnteredSuffix = "\nError!!! JMP MS ISP reponse status  != 0x9c !!!";
inline constexpr const char* MsIspStatusPrefix = "SUCCESS! MS ISP STATUS:";
inline constexpr const char* JumpedIntoMsIspSuffix = " [F/W jump into MS ISP now]";
inline constexpr const char* MsLoaderNotAnswering =
    "ERROR: Device Not Support Verify Cammand!! \n  P/S: Device must remove from PC, then connect again.";
// Followed by the loader's revision, or one of the two texts for a loader that has none.
inline constexpr const char* MsLoaderRevisionLabel = "MS 4K_ISPCode  Revision :";
inline constexpr const char* MsLoaderVersionMissingVerify =
    "Not Support Get Version!!!\nWarning: Device must remove from PC, then connect again.";
inline constexpr const char* MsLoaderVersionMissing = "Not Support Get Version.";
inline constexpr const char* MsVerifyTransferFailed = "Error!!! ISP TRANSFER DATA ERROR WHEN Verify CODE!!!";
// Prefix, the status in hex, then the suffix.
inline constexpr const char* MsNotProgrammedPrefix = "Error!!! DEBUG : MS ISP reponse status : ";
inline constexpr const char* MsNotProgrammedSuffix = "\nError!!! JMP MS ISP reponse status  != 0xA5 !!!";
inline constexpr const char* MsFailed = "Error!!! MS ISP OR Verify Fail!!!";
// Switching the sub-controller back to its main code; the box is the loader entry's.
inline constexpr const char* MsSwitchBackJumpLine = "Error!!! JMP MS 32K STATUS ERROR!!!";
inline constexpr const char* MsSwitchBackStatusLine = "Error!!! GET MS 32K STATUS ERROR!!!";
inline constexpr const char* MsSwitchBackNotEnteredSuffix = "\nError!!! JMP MS 32K reponse status  != 0x9c !!!";
inline constexpr const char* MsStatusPrefix = "SUCCESS! MS STATUS:";
inline constexpr const char* JumpedIntoMainCodeSuffix = " [F/W jump into MS 32K now]";

} // namespace kestrel::update::texts
