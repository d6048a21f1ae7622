#pragma once

// The command line's own human-readable texts: the help, the reasons printed after
// "kestrel-isp: ", the device table and the job history as text. The boxes, report lines and
// console lines it prints come from the layers below; the JSON event and field names are not
// texts and stay with the code that writes them.
//
// These texts are fixed to the byte. Operators, their scripts and outside comparisons of the
// output rely on them exactly as they are: do not correct, trim or reword them. A new text gets a
// new constant. Where a text is built around a value, its fixed parts are here as Prefix, Middle
// and Suffix.
namespace kestrel::cli::texts {

// ---- --help and --version.

inline constexpr const char* ProgramName = "kestrel-isp";
// Followed by the version.
inline constexpr const char* VersionPrefix = "kestrel-isp ";
inline constexpr const char* EmulateHelp = "run on the emulated machine of SCENARIO.json (or: demo)";
inline constexpr const char* WorkdirHelp = "directory of DEVICE.TXT, SERIAL.TXT and the images";
inline constexpr const char* JsonHelp = "print every event as one JSON line";
inline constexpr const char* TraceHelp = "write every request of the emulated machine to FILE";
inline constexpr const char* HistoryHelp = "the job history database (default: kestrel-history.db in the "
                                           "working directory)";
inline constexpr const char* CsvHelp = "print the history as comma-separated values";
inline constexpr const char* ReaderHelp = "select the reader with this USB serial string before the actions";
inline constexpr const char* UntilIdleHelp = "station: end once every present reader has been programmed once";
inline constexpr const char* StationAlone = "station is an action of its own: it takes no other action";
inline constexpr const char* ActionsHelp = "what to do after start-up, in order (see below)";
// The footer: the action list, then the exit status.
inline constexpr const char* ActionHelpTitle = "Actions, performed in order as clicks in the window:\n";
inline constexpr const char* ExitStatusHelp =
    "\nExit status: 0 when every action ran, no box but the update data was shown and every "
    "firmware job succeeded; 1 otherwise; 2 for bad arguments (also a --reader that no "
    "reader or more than one has).";

// One line of the action list: the words, then what they do.
struct ActionHelpLine {
    const char* words;
    const char* does;
};

// In the order an operator meets them; every action word is here.
inline constexpr ActionHelpLine ActionHelpLines[] = {
    {"getinfo", "GetInfo: find the readers again and show the report of the selected one"},
    {"userispinfo", "UserISPInfo: read DEVICE.TXT again and show what it holds"},
    {"ena", "click ISP_Ena (arms WIN9xISP and WIN9xVER)"},
    {"ms", "click ISP_MS F/W (the buttons then work on the Memory Stick sub-controller)"},
    {"selfdriver", "click SelfDriverSel (Windows 2000 and Me: use the driver)"},
    {"driver NAME", "choose NAME in the driver list (Windows 95/98/Me/2000)"},
    {"device N", "choose entry N (1 to 9, : for the tenth) in the device list"},
    {"isp", "WIN9xISP: program the selected reader"},
    {"ver", "WIN9xVER: verify the selected reader's firmware"},
    {"program", "check ISP_Ena if it is not checked, then WIN9xISP"},
    {"verify", "check ISP_Ena if it is not checked, then WIN9xVER"},
    {"replug", "emulated machine only: unplug and plug in every reader again"},
    {"devices", "print the device table (with --json: a devices event with every record field)"},
    {"history", "print the history of the firmware jobs (--json: one event per job, --csv: a table)"},
    {"station", "alone: program every reader on the bench at once, each reader once until it is unplugged; "
                "runs until Ctrl-C, or with --until-idle until every present reader has had its job"},
};

// ---- Reasons, each printed after ReasonPrefix on standard error.

inline constexpr const char* ReasonPrefix = "kestrel-isp: ";
// Followed by the word.
inline constexpr const char* UnknownActionPrefix = "unknown action: ";
// "action " word " needs an argument"
inline constexpr const char* MissingArgumentPrefix = "action ";
inline constexpr const char* MissingArgumentSuffix = " needs an argument";
// Followed by the argument.
inline constexpr const char* BadDeviceEntryPrefix = "device entry must be 1 to 9 or ':', not ";
// "driver " name " is not in the driver list"
inline constexpr const char* DriverNotListedPrefix = "driver ";
inline constexpr const char* DriverNotListedSuffix = " is not in the driver list";
// "device " entry " is not in the device list"
inline constexpr const char* DeviceNotListedPrefix = "device ";
inline constexpr const char* DeviceNotListedSuffix = " is not in the device list";
inline constexpr const char* ReplugNeedsEmulation = "replug works only on the emulated machine (--emulate)";
// "working directory " path " does not exist"
inline constexpr const char* WorkdirMissingPrefix = "working directory ";
inline constexpr const char* WorkdirMissingSuffix = " does not exist";
// Followed by the history's reason.
inline constexpr const char* JobRowNotWrittenPrefix = "the job's row was not written: ";
// Followed by the serial string.
inline constexpr const char* NoReaderHasSerialPrefix = "no reader has the serial string ";
inline constexpr const char* SeveralReadersHaveSerialPrefix = "more than one reader has the serial string ";

// ---- The device table ("devices" without --json).

// "deviceCount: " N "\nselectedDevice: " K "\n", then per record "record " I ":\n" and per field
// "  " name ": " value "\n".
inline constexpr const char* DeviceCountPrefix = "deviceCount: ";
inline constexpr const char* SelectedDevicePrefix = "\nselectedDevice: ";
inline constexpr const char* RecordPrefix = "record ";
inline constexpr const char* RecordSuffix = ":\n";
inline constexpr const char* FieldIndent = "  ";
inline constexpr const char* FieldSeparator = ": ";

// ---- The job history as text ("history" without --json or --csv).

inline constexpr const char* NoJobYet = "No job in the history yet.\n";
// "#" id " " time " " job " " result "  reader " serial " on " os " " transport " (" platform ", "
// host ")\n"
inline constexpr const char* JobNumberPrefix = "#";
inline constexpr const char* ReaderPrefix = "  reader ";
inline constexpr const char* OnPrefix = " on ";
inline constexpr const char* WherePrefix = " (";
inline constexpr const char* WhereSuffix = ")\n";
// A serial or an image name the job did not have.
inline constexpr const char* NoneText = "(none)";
// "    image " name [", " length " bytes"] [", sha256 " hash] ["; serial number " serial] "\n"
inline constexpr const char* ImagePrefix = "    image ";
inline constexpr const char* ImageLengthSuffix = " bytes";
inline constexpr const char* Sha256Prefix = ", sha256 ";
inline constexpr const char* SerialNumberPrefix = "; serial number ";
// One line per box shown during the job.
inline constexpr const char* BoxPrefix = "    box: ";

} // namespace kestrel::cli::texts
