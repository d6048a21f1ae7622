/*
 * Turns a JSON scenario into a Scenario, validating each value as it is read and throwing
 * ScenarioError with a one-line reason at the first problem. ParseScenario reads the top-level
 * keys and parses each reader with ParseReader (and its faults with ParseFaults), recording which
 * readers named slots and ASPI settings. AssignDefaults then fills in missing drive letters and
 * ASPI targets. Only after that do CheckLetters and CheckAspiTargets reject duplicates, so
 * assigned defaults are checked too. LoadScenarioFile supplies the file's directory as the base
 * for relative flash paths, and DemoScenario parses an empty object, which keeps every default.
 */
#include "emulator/Scenario.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <set>

#include "emulator/CommandNames.h"
#include "emulator/DriveLetterRegistry.h"
#include "platform/OperatorFile.h"

namespace kestrel::emulator {
namespace {

using Json = nlohmann::json;

// Being [[noreturn]], it lets callers continue after a failed check as though the check had
// passed.
[[noreturn]] void Fail(const std::string& reason) { throw ScenarioError(reason); }

// A non-object fails as well, and any key outside known, such as a misspelling, is reported
// instead of being ignored.
void RejectUnknownKeys(const Json& object, const std::set<std::string>& known, const std::string& where) {
    if (!object.is_object()) Fail(where + " must be a JSON object");
    for (const auto& item : object.items())
        if (!known.contains(item.key())) Fail("unknown key \"" + item.key() + "\" in " + where);
}

std::string Text(const Json& value, const std::string& what) {
    if (!value.is_string()) Fail(what + " must be a string");
    return value.get<std::string>();
}

int Integer(const Json& value, const std::string& what, int low, int high) {
    if (!value.is_number_integer()) Fail(what + " must be an integer");
    // Reading as long long before the range check makes a value beyond int range fail the check
    // instead of wrapping; both bounds are inclusive.
    auto number = value.get<long long>();
    if (number < low || number > high)
        Fail(what + " must be between " + std::to_string(low) + " and " + std::to_string(high));
    return static_cast<int>(number);
}

std::string PaddedText(const Json& value, const std::string& what, size_t width) {
    std::string text = Text(value, what);
    if (text.size() > width) Fail(what + " is longer than " + std::to_string(width) + " characters");
    // Shorter text is blank-padded to the exact width: vendor "AB" becomes "AB" followed by six
    // blanks.
    text.resize(width, ' ');
    return text;
}

std::string BoundedText(const Json& value, const std::string& what, size_t width) {
    std::string text = Text(value, what);
    if (text.size() > width) Fail(what + " is longer than " + std::to_string(width) + " characters");
    return text;
}

std::vector<uint8_t> HexBytes(const Json& value, const std::string& what, size_t count) {
    std::string text = Text(value, what);
    // Exactly two digits per byte, high digit first and in either case: "1a2B" with count 2 gives
    // 0x1A, 0x2B.
    if (text.size() != 2 * count) Fail(what + " must be " + std::to_string(2 * count) + " hex digits");
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) {
        auto digit = [&](char c) -> int {
            if (!std::isxdigit(static_cast<unsigned char>(c))) Fail(what + " must be hex digits");
            return std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
        };
        bytes[i] = static_cast<uint8_t>(digit(text[2 * i]) * 16 + digit(text[2 * i + 1]));
    }
    return bytes;
}

template <size_t N>
std::array<uint8_t, N> HexArray(const Json& value, const std::string& what) {
    auto bytes = HexBytes(value, what, N);
    std::array<uint8_t, N> result{};
    std::copy(bytes.begin(), bytes.end(), result.begin());
    return result;
}

uint16_t HexId(const Json& value, const std::string& what) {
    auto bytes = HexBytes(value, what, 2);
    // The first byte is the high one: "abcd" gives 0xABCD.
    return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

char DriveLetter(const Json& value, const std::string& what) {
    std::string text = Text(value, what);
    if (text.size() != 1 || !std::isalpha(static_cast<unsigned char>(text[0])))
        Fail(what + " must be one drive letter");
    // Lower case is accepted and stored in upper case, so "e" becomes 'E'.
    return static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
}

std::vector<char> DriveLetters(const Json& value, const std::string& what) {
    if (!value.is_array()) Fail(what + " must be a list of drive letters");
    std::vector<char> letters;
    for (const auto& item : value) letters.push_back(DriveLetter(item, what));
    return letters;
}

// "0x9c" in hex or "156" in decimal; a leading zero does not make it octal.
uint8_t StatusByte(const Json& value, const std::string& what) {
    if (value.is_number_integer()) return static_cast<uint8_t>(Integer(value, what, 0, 255));
    std::string text = Text(value, what);
    // "0x" alone is not taken as hex, so its digits "0x" fail the decimal digit test below.
    bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    std::string digits = hex ? text.substr(2) : text;
    auto isDigit = [&](char c) {
        return hex ? std::isxdigit(static_cast<unsigned char>(c)) != 0 : std::isdigit(static_cast<unsigned char>(c)) != 0;
    };
    // At most three digits keeps stoul far from overflow; the range test after it still rejects
    // "0x1ff" (511) and "300".
    if (digits.empty() || digits.size() > 3 || !std::all_of(digits.begin(), digits.end(), isDigit))
        Fail(what + " must be a byte such as \"0x9c\"");
    unsigned long number = std::stoul(digits, nullptr, hex ? 16 : 10);
    if (number > 255) Fail(what + " must be a byte such as \"0x9c\"");
    return static_cast<uint8_t>(number);
}

// False when the file is missing, a directory or cannot be read.
bool ReadWholeFile(const std::filesystem::path& path, std::vector<uint8_t>& bytes) {
    const auto file = platform::ReadOperatorFile(path);
    if (!file) return false;
    bytes.assign(file->bytes.begin(), file->bytes.end());
    return true;
}

std::vector<uint8_t> FlashFile(const Json& value, const std::string& what,
                               const std::filesystem::path& baseDir, size_t size) {
    std::filesystem::path path = Text(value, what);
    // A relative path is resolved against baseDir, which LoadScenarioFile sets to the scenario
    // file's directory.
    if (path.is_relative()) path = baseDir / path;
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, bytes)) Fail(what + " file " + path.string() + " cannot be read");
    // Only a file larger than the chip fails; a 40000-byte main flash file is followed by 25536
    // bytes of 0xFF.
    if (bytes.size() > size)
        Fail(what + " file " + path.string() + " is larger than " + std::to_string(size) + " bytes");
    // A shorter file is the start of the chip; the rest stays erased.
    bytes.resize(size, 0xFF);
    return bytes;
}

FaultScript ParseFaults(const Json& j, const std::string& where) {
    RejectUnknownKeys(j, {"fail", "refuse", "status"}, where);
    FaultScript faults;
    auto commandName = [&](const std::string& name, const std::string& in) {
        // Names must be ones CommandFromName knows, so a misspelt command fails instead of
        // silently never matching.
        if (!CommandFromName(name)) Fail("unknown command \"" + name + "\" in " + in);
    };
    // Lists of 1-based occurrences of commands.
    auto occurrences = [&](const char* key, std::map<std::string, std::vector<int>>& into) {
        if (!j.contains(key)) return;
        if (!j[key].is_object()) Fail(where + "." + key + " must be a JSON object");
        for (const auto& [name, list] : j[key].items()) {
            commandName(name, where + "." + key);
            std::string what = where + "." + key + "." + name;
            if (!list.is_array()) Fail(what + " must be a list of occurrences");
            // Occurrences are appended in the listed order to the command's list, and each must
            // lie between 1 and 2^30.
            for (const auto& n : list) into[name].push_back(Integer(n, what, 1, 1 << 30));
        }
    };
    occurrences("fail", faults.fail);
    occurrences("refuse", faults.refuse);
    if (j.contains("status")) {
        if (!j["status"].is_object()) Fail(where + ".status must be a JSON object");
        for (const auto& [name, list] : j["status"].items()) {
            commandName(name, where + ".status");
            // The loader sets its status only after a switch or a transfer.
            if (name != "EnterIsp" && name != "EnterMsIsp" && name != "ProgramCode" && name != "VerifyCode")
                Fail("no status follows \"" + name + "\" in " + where + ".status");
            std::string what = where + ".status." + name;
            if (!list.is_array()) Fail(what + " must be a list of status bytes");
            // Status bytes are kept in the listed order, which is the order in which they are
            // consumed.
            for (const auto& s : list) faults.status[name].push_back(StatusByte(s, what));
        }
    }
    return faults;
}

ReaderSettings ParseReader(const Json& j, const std::string& where, const std::filesystem::path& baseDir,
                       bool& aspiGiven) {
    RejectUnknownKeys(j, {"slots", "aspi", "inquiry", "manufacturer", "productName", "serial", "vid", "pid",
                          "hardwareRevision", "firmwareVersion", "baseFirmwareVersion",
                          "usb20FirmwareVersion", "msRevision", "msLoaderRevision", "flash", "msFlash",
                          "faults"},
                      where);
    ReaderSettings r;
    // Dropping the default E and F leaves a reader without a "slots" key empty, so AssignDefaults
    // can give it free letters; an explicit empty list leaves the reader with no slots.
    r.slots.clear();
    if (j.contains("slots")) r.slots = DriveLetters(j["slots"], where + ".slots");
    // Passed back so AssignDefaults can tell explicit targets from ones it must fill; an "aspi"
    // object without targets still gets them filled, on the adapter given here or 0.
    aspiGiven = j.contains("aspi");
    if (aspiGiven) {
        const Json& a = j["aspi"];
        RejectUnknownKeys(a, {"adapter", "targets"}, where + ".aspi");
        if (a.contains("adapter")) r.aspi.adapter = Integer(a["adapter"], where + ".aspi.adapter", 0, 255);
        if (a.contains("targets")) {
            if (!a["targets"].is_array()) Fail(where + ".aspi.targets must be a list");
            for (const auto& t : a["targets"]) r.aspi.targets.push_back(Integer(t, where + ".aspi.targets", 0, 7));
        }
    }
    if (j.contains("inquiry")) {
        const Json& q = j["inquiry"];
        RejectUnknownKeys(q, {"vendor", "product", "revision"}, where + ".inquiry");
        if (q.contains("vendor")) r.inquiry.vendor = PaddedText(q["vendor"], where + ".inquiry.vendor", 8);
        if (q.contains("product")) r.inquiry.product = PaddedText(q["product"], where + ".inquiry.product", 16);
        if (q.contains("revision")) r.inquiry.revision = PaddedText(q["revision"], where + ".inquiry.revision", 4);
    }
    if (j.contains("manufacturer")) r.manufacturer = BoundedText(j["manufacturer"], where + ".manufacturer", 24);
    if (j.contains("productName")) r.productName = BoundedText(j["productName"], where + ".productName", 16);
    if (j.contains("serial")) r.serial = BoundedText(j["serial"], where + ".serial", 12);
    if (j.contains("vid")) r.vid = HexId(j["vid"], where + ".vid");
    if (j.contains("pid")) r.pid = HexId(j["pid"], where + ".pid");
    if (j.contains("hardwareRevision"))
        r.hardwareRevision = HexArray<3>(j["hardwareRevision"], where + ".hardwareRevision");
    if (j.contains("firmwareVersion"))
        r.firmwareVersion = HexArray<8>(j["firmwareVersion"], where + ".firmwareVersion");
    if (j.contains("baseFirmwareVersion"))
        r.baseFirmwareVersion = HexArray<4>(j["baseFirmwareVersion"], where + ".baseFirmwareVersion");
    if (j.contains("usb20FirmwareVersion"))
        r.usb20FirmwareVersion = HexArray<8>(j["usb20FirmwareVersion"], where + ".usb20FirmwareVersion");
    if (j.contains("msRevision")) r.msRevision = BoundedText(j["msRevision"], where + ".msRevision", 8);
    if (j.contains("msLoaderRevision"))
        r.msLoaderRevision = BoundedText(j["msLoaderRevision"], where + ".msLoaderRevision", 8);
    if (j.contains("flash")) r.flash = FlashFile(j["flash"], where + ".flash", baseDir, MainFlashSize);
    if (j.contains("msFlash")) r.msFlash = FlashFile(j["msFlash"], where + ".msFlash", baseDir, MsFlashSize);
    if (j.contains("faults")) r.faults = ParseFaults(j["faults"], where + ".faults");
    return r;
}

OsName ParseOs(const Json& value) {
    // Names are matched exactly, so "WinXP" counts as unknown.
    static const std::map<std::string, OsName> names = {
        {"win95", OsName::Win95}, {"win98", OsName::Win98}, {"winme", OsName::WinMe},
        {"nt4", OsName::Nt4},     {"win2k", OsName::Win2k}, {"winxp", OsName::WinXp},
        {"vista", OsName::Vista}, {"win7", OsName::Win7},   {"linux", OsName::Linux}};
    std::string text = Text(value, "os");
    auto it = names.find(text);
    if (it == names.end()) Fail("unknown os \"" + text + "\"");
    return it->second;
}

std::array<int, 3> ParseDate(const Json& value) {
    std::string text = Text(value, "date");
    int year = 0, month = 0, day = 0;
    char tail = 0;
    // The trailing %c turns any character left after the day into a fourth match, so only a count
    // of exactly 3 passes; with the fixed length of 10, this pins the layout.
    if (text.size() != 10 || std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &year, &month, &day, &tail) != 3 ||
        month < 1 || month > 12 || day < 1)
        Fail("date must be YYYY-MM-DD");
    static const int daysIn[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Gregorian rule: 1900 is not leap and 2000 is, so day 29 of month 2 passes only in 2000.
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (day > daysIn[month - 1] + (month == 2 && leap ? 1 : 0)) Fail("date " + text + " is not a day of the calendar");
    return {year, month, day};
}

// Slots without letters get the next free ones from E; readers without an ASPI place get targets
// after those already taken on adapter 0.
void AssignDefaults(Scenario& s, const std::vector<bool>& slotsGiven, const std::vector<bool>& aspiGiven) {
    // Disk letters and explicit slot letters are reserved first, so defaults never take them.
    std::set<char> used(s.disks.begin(), s.disks.end());
    for (size_t i = 0; i < s.readers.size(); ++i)
        if (slotsGiven[i]) used.insert(s.readers[i].slots.begin(), s.readers[i].slots.end());
    char next = 'E';
    for (size_t i = 0; i < s.readers.size(); ++i) {
        if (slotsGiven[i]) continue;
        // Each reader without slots gets two letters, and next never moves back, so letters go out
        // in reader order. With disk C and reader 1 holding E, reader 0 gets F and G.
        for (int k = 0; k < 2; ++k) {
            while (next <= 'Z' && used.contains(next)) ++next;
            if (next > 'Z') Fail("no free drive letter left for reader " + std::to_string(i));
            s.readers[i].slots.push_back(next);
            used.insert(next);
        }
    }
    // Targets named explicitly are reserved on their adapter before any default is given.
    std::set<std::pair<int, int>> taken;
    for (size_t i = 0; i < s.readers.size(); ++i)
        if (aspiGiven[i])
            for (int t : s.readers[i].aspi.targets) taken.insert({s.readers[i].aspi.adapter, t});
    for (size_t i = 0; i < s.readers.size(); ++i) {
        ReaderSettings& r = s.readers[i];
        if (aspiGiven[i] && !r.aspi.targets.empty()) continue;
        // One target per slot, lowest free first on the reader's adapter. Once targets 0 to 7 are
        // all taken, the reader keeps fewer targets than slots without an error. Example: reader 0
        // names target 0, so reader 1 with two slots gets 1 and 2.
        for (size_t k = 0, t = 0; k < r.slots.size(); ++k) {
            while (t < 8 && taken.contains({r.aspi.adapter, int(t)})) ++t;
            if (t >= 8) break;
            r.aspi.targets.push_back(int(t));
            // Reserving each default lets later readers on the same adapter skip it.
            taken.insert({r.aspi.adapter, int(t)});
        }
    }
}

// Defaults never collide, so a repeat found here comes from explicit letters: a disk against a
// slot, two readers, or one reader's own list.
void CheckLetters(const Scenario& s) {
    std::set<char> seen;
    auto claim = [&](char letter) {
        if (!seen.insert(letter).second) Fail(std::string("drive letter ") + letter + " is used twice");
    };
    for (char d : s.disks) claim(d);
    for (const auto& r : s.readers)
        for (char l : r.slots) claim(l);
}

// Uniqueness is per pair of adapter and target, so the same target number on two adapters passes.
void CheckAspiTargets(const Scenario& s) {
    std::set<std::pair<int, int>> seen;
    for (const auto& r : s.readers)
        for (int t : r.aspi.targets)
            if (!seen.insert({r.aspi.adapter, t}).second)
                Fail("ASPI target " + std::to_string(t) + " of adapter " + std::to_string(r.aspi.adapter) +
                     " is used twice");
}

} // namespace

Scenario ParseScenario(const nlohmann::json& j, const std::filesystem::path& baseDir) {
    RejectUnknownKeys(j, {"os", "date", "realTime", "drivers", "busyDrivers", "aspi", "disks", "readers"}, "scenario");
    Scenario s;
    if (j.contains("os")) s.os = ParseOs(j["os"]);
    if (j.contains("date")) s.date = ParseDate(j["date"]);
    if (j.contains("realTime")) {
        if (!j["realTime"].is_boolean()) Fail("realTime must be true or false");
        s.realTime = j["realTime"].get<bool>();
    }
    if (j.contains("drivers")) {
        if (!j["drivers"].is_array()) Fail("drivers must be a list of driver file names");
        // A given list replaces the default drivers instead of adding to them; an empty list
        // installs none.
        s.drivers.clear();
        for (const auto& d : j["drivers"]) s.drivers.push_back(Text(d, "drivers"));
    }
    if (j.contains("busyDrivers")) {
        if (!j["busyDrivers"].is_array()) Fail("busyDrivers must be a list of driver file names");
        for (const auto& d : j["busyDrivers"]) {
            std::string file = Text(d, "busyDrivers");
            // Drivers are parsed first, so this checks against the final list; both names pass
            // through RegistryLookupName before they are compared.
            const bool installed = std::any_of(s.drivers.begin(), s.drivers.end(), [&](const std::string& f) {
                return RegistryLookupName(f) == RegistryLookupName(file);
            });
            if (!installed) Fail("busyDrivers names " + file + ", which is not among the installed drivers");
            s.busyDrivers.push_back(std::move(file));
        }
    }
    if (j.contains("aspi")) {
        RejectUnknownKeys(j["aspi"], {"adapters"}, "aspi");
        // An "aspi" object installs the library, with 1 adapter when "adapters" is absent; without
        // "aspi" the value stays empty.
        s.aspiAdapters = j["aspi"].contains("adapters") ? Integer(j["aspi"]["adapters"], "aspi.adapters", 0, 255) : 1;
    }
    // A given list replaces the default disk C.
    if (j.contains("disks")) s.disks = DriveLetters(j["disks"], "disks");

    std::vector<bool> slotsGiven, aspiGiven;
    // With no "readers" key there is one default reader, its slots cleared and marked as not
    // given, so AssignDefaults gives it E and F when C is the only disk. An empty list gives no
    // readers at all.
    if (!j.contains("readers")) {
        s.readers.emplace_back();
        s.readers.back().slots.clear();
        slotsGiven.push_back(false);
        aspiGiven.push_back(false);
    } else {
        if (!j["readers"].is_array()) Fail("readers must be a list");
        for (size_t i = 0; i < j["readers"].size(); ++i) {
            bool aspi = false;
            s.readers.push_back(ParseReader(j["readers"][i], "readers[" + std::to_string(i) + "]", baseDir, aspi));
            // The presence of the key decides, not its content: "slots": [] counts as given.
            slotsGiven.push_back(j["readers"][i].contains("slots"));
            aspiGiven.push_back(aspi);
        }
    }
    // Defaults are assigned before the duplicate checks so that assigned letters and targets are
    // checked too.
    AssignDefaults(s, slotsGiven, aspiGiven);
    CheckLetters(s);
    CheckAspiTargets(s);
    return s;
}

Scenario LoadScenarioFile(const std::filesystem::path& file) {
    std::vector<uint8_t> text;
    if (!ReadWholeFile(file, text)) throw ScenarioError("scenario " + file.string() + " cannot be read");
    nlohmann::json j;
    try {
        // A syntax error becomes a ScenarioError citing the byte offset that the JSON library
        // reports.
        j = nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& e) {
        throw ScenarioError("scenario " + file.string() + " is not valid JSON (byte " + std::to_string(e.byte) + ")");
    }
    // The file's directory becomes the base for relative flash paths.
    return ParseScenario(j, file.parent_path());
}

// An empty object triggers every default; the empty base is never consulted, since no flash file
// is named.
Scenario DemoScenario() { return ParseScenario(nlohmann::json::object(), {}); }

} // namespace kestrel::emulator
