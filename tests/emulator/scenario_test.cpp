/*
 * Checks ParseScenario and LoadScenarioFile: an empty object gives the demo machine's defaults,
 * and every reader field is read and normalized by padding texts, parsing hex and upper-casing
 * letters. Readers without places get free drive letters and ASPI targets. Unusable input raises
 * ScenarioError with a one-line message naming the reason. Flash files resolve against the
 * scenario file's folder, and OS names and the date reach the EmulatedPlatform queries.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "emulator/Emulator.h"
#include "tests/support/TempDir.h"

namespace kestrel::emulator {
namespace {

using nlohmann::json;

TEST(Scenario, EmptyObjectIsTheDemoMachine) {
    Scenario s = ParseScenario(json::object(), {});
    Scenario demo = DemoScenario();
    EXPECT_EQ(s.os, OsName::WinXp);
    EXPECT_FALSE(s.realTime);
    EXPECT_FALSE(s.date.has_value());
    EXPECT_FALSE(s.aspiAdapters.has_value());
    // C is the one default disk, and the four default drivers are the list the self-driver test
    // relies on when it leaves "drivers" out.
    EXPECT_EQ(s.disks, std::vector<char>{'C'});
    EXPECT_EQ(s.drivers, (std::vector<std::string>{"DARIVA.SYS", "QMDKPDRV.PDR", "QM20DISK.PDR", "VA_DOVE.PDR"}));
    ASSERT_EQ(s.readers.size(), 1u);
    ASSERT_EQ(demo.readers.size(), 1u);
    const ReaderSettings& r = demo.readers[0];
    EXPECT_EQ(r.slots, (std::vector<char>{'E', 'F'}));
    // Inquiry texts are padded with spaces to 8, 16 and 4 characters.
    EXPECT_EQ(r.inquiry.vendor, "        ");
    EXPECT_EQ(r.inquiry.product, "USB Reader      ");
    EXPECT_EQ(r.inquiry.revision, "01.A");
    EXPECT_EQ(r.hardwareRevision, (std::array<uint8_t, 3>{0x61, 0x18, 0x43}));
    // An unset flash is a whole 64 KiB chip of erased 0xFF bytes.
    EXPECT_EQ(r.flash, std::vector<uint8_t>(65536, 0xFF));
    // Targets default to one per slot, starting at 0.
    EXPECT_EQ(r.aspi.targets, (std::vector<int>{0, 1}));
    EXPECT_EQ(s.readers[0].slots, r.slots);
}

TEST(Scenario, ReadsEveryReaderField) {
    json j = json::parse(R"({
      "os": "win98", "date": "2026-03-16", "realTime": true, "drivers": ["QM20DISK.PDR"],
      "aspi": {"adapters": 2}, "disks": ["c", "D"],
      "readers": [{
        "slots": ["G"], "aspi": {"adapter": 1, "targets": [3]},
        "inquiry": {"vendor": "ACME", "product": "Slot", "revision": "1"},
        "manufacturer": "Maker", "productName": "Thing", "serial": "ABCDEFGHIJKL",
        "vid": "0a0B", "pid": "FFFE", "hardwareRevision": "613843",
        "firmwareVersion": "0102030406150707", "baseFirmwareVersion": "01024315",
        "usb20FirmwareVersion": "1112131415160707", "msRevision": "verM1.2a", "msLoaderRevision": "xyz",
        "faults": {"fail": {"EnterIsp": [1, 3]}, "status": {"VerifyCode": ["0x33", 90, "165", "0XfF", "012"]}}
      }]})");
    Scenario s = ParseScenario(j, {});
    EXPECT_EQ(s.os, OsName::Win98);
    EXPECT_EQ(s.date, (std::array<int, 3>{2026, 3, 16}));
    EXPECT_TRUE(s.realTime);
    EXPECT_EQ(s.aspiAdapters, 2);
    // Disk letters are upper-cased, so "c" becomes C.
    EXPECT_EQ(s.disks, (std::vector<char>{'C', 'D'}));
    const ReaderSettings& r = s.readers.at(0);
    EXPECT_EQ(r.slots, std::vector<char>{'G'});
    EXPECT_EQ(r.aspi.adapter, 1);
    EXPECT_EQ(r.aspi.targets, std::vector<int>{3});
    EXPECT_EQ(r.inquiry.vendor, "ACME    ");
    EXPECT_EQ(r.inquiry.product, "Slot            ");
    EXPECT_EQ(r.inquiry.revision, "1   ");
    // Hex digits are read in either case: "0a0B" gives 0x0A0B.
    EXPECT_EQ(r.vid, 0x0A0B);
    EXPECT_EQ(r.pid, 0xFFFE);
    EXPECT_EQ(r.hardwareRevision, (std::array<uint8_t, 3>{0x61, 0x38, 0x43}));
    EXPECT_EQ(r.usb20FirmwareVersion[7], 0x07);
    EXPECT_EQ(r.msLoaderRevision, "xyz");
    EXPECT_EQ(r.faults.fail.at("EnterIsp"), (std::vector<int>{1, 3}));
    // Entries may be hex with 0x or 0X ("0x33", "0XfF"), JSON numbers (90 = 0x5A) or decimal
    // strings ("165" = 0xA5). "012" gives 12, so a leading zero does not mean octal.
    EXPECT_EQ(r.faults.status.at("VerifyCode"), (std::vector<uint8_t>{0x33, 0x5A, 0xA5, 0xFF, 12}));
}

TEST(Scenario, ReadersWithoutPlacesGetFreeLettersAndTargets) {
    // Disks take C and E, and reader 1 claims F, so the readers without slots get letters from the
    // remaining ones.
    Scenario s = ParseScenario(json::parse(R"({"disks": ["C", "E"], "readers": [{}, {"slots": ["F"]}, {}]})"), {});
    // Reader 0 gets G and H: F is passed over because the later reader 1 already claims it, and D
    // is not handed out.
    EXPECT_EQ(s.readers[0].slots, (std::vector<char>{'G', 'H'}));
    EXPECT_EQ(s.readers[1].slots, std::vector<char>{'F'});
    EXPECT_EQ(s.readers[2].slots, (std::vector<char>{'I', 'J'}));
    // Targets run on across readers in order, one per slot: 0 and 1, then 2, then 3 and 4.
    EXPECT_EQ(s.readers[0].aspi.targets, (std::vector<int>{0, 1}));
    EXPECT_EQ(s.readers[1].aspi.targets, std::vector<int>{2});
    EXPECT_EQ(s.readers[2].aspi.targets, (std::vector<int>{3, 4}));
}

TEST(Scenario, RefusesWhatItCannotUse) {
    struct Case {
        const char* scenario;
        const char* reason;
    };
    // The two bad days are February 29 in a year that is not a leap year and a 31st of April.
    // Month 13 already fails the format check. Slot C collides with the default disk C, and the
    // "/nonexistent" base folder makes the flash file lookup fail.
    const Case cases[] = {
        {R"({"oss": "winxp"})", "unknown key \"oss\" in scenario"},
        {R"({"os": "win31"})", "unknown os \"win31\""},
        {R"({"date": "16.03.2026"})", "date must be YYYY-MM-DD"},
        {R"({"date": "2026-13-01"})", "date must be YYYY-MM-DD"},
        {R"({"date": "2026-02-29"})", "date 2026-02-29 is not a day of the calendar"},
        {R"({"date": "2026-04-31"})", "date 2026-04-31 is not a day of the calendar"},
        {R"({"realTime": "yes"})", "realTime must be true or false"},
        {R"({"drivers": ["QMDKPDRV.PDR"], "busyDrivers": ["DARIVA.SYS"]})", "busyDrivers names DARIVA.SYS, which is not among"},
        {R"({"busyDrivers": "DARIVA.SYS"})", "busyDrivers must be a list"},
        {R"({"disks": ["CD"]})", "disks must be one drive letter"},
        {R"({"readers": [{"slot": ["E"]}]})", "unknown key \"slot\" in readers[0]"},
        {R"({"readers": [{"inquiry": {"vendor": "NINECHARS"}}]})", "readers[0].inquiry.vendor is longer than 8 characters"},
        {R"({"readers": [{"serial": "0123456789ABC"}]})", "readers[0].serial is longer than 12 characters"},
        {R"({"readers": [{"vid": "123"}]})", "readers[0].vid must be 4 hex digits"},
        {R"({"readers": [{"hardwareRevision": "61184G"}]})", "readers[0].hardwareRevision must be hex digits"},
        {R"({"readers": [{"slots": ["C"]}]})", "drive letter C is used twice"},
        {R"({"readers": [{"slots": ["E"]}, {"slots": ["E"]}]})", "drive letter E is used twice"},
        {R"({"readers": [{"flash": "missing.bin"}]})", "readers[0].flash file"},
        {R"({"readers": [{"faults": {"fail": {"Jump": [1]}}}]})", "unknown command \"Jump\" in readers[0].faults.fail"},
        {R"({"readers": [{"faults": {"fail": {"EnterIsp": [0]}}}]})", "readers[0].faults.fail.EnterIsp must be between 1"},
        {R"({"readers": [{"faults": {"status": {"EnterIsp": ["0x100"]}}}]})", "must be a byte such as"},
        {R"({"readers": [{"faults": {"status": {"EnterIsp": ["0x"]}}}]})", "must be a byte such as"},
        {R"({"readers": [{"faults": {"status": {"EnterIsp": [" 0x12"]}}}]})", "must be a byte such as"},
        {R"({"readers": [{"faults": {"status": {"GetIspStatus": ["0x12"]}}}]})",
         "no status follows \"GetIspStatus\" in readers[0].faults.status"},
        {R"({"readers": [{"faults": {"status": {"Inquiry": ["0x12"]}}}]})", "no status follows \"Inquiry\""},
        {R"({"aspi": {}, "readers": [{"aspi": {"targets": [1]}}, {"aspi": {"targets": [0, 1]}}]})",
         "ASPI target 1 of adapter 0 is used twice"},
        {R"({"readers": [{"faults": {"stat": {}}}]})", "unknown key \"stat\" in readers[0].faults"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenario);
        try {
            // A case passes only if it throws; acceptance is recorded as a failure.
            ParseScenario(json::parse(c.scenario), "/nonexistent");
            ADD_FAILURE() << "accepted";
        } catch (const ScenarioError& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
            // The message must stay on one line.
            EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos);
        }
    }
}

TEST(Scenario, FlashFilesAreRelativeToTheScenarioFile) {
    kestrel::testing::TempDir dir;
    dir.Write("current.bin", std::string("\x01\x02\x03", 3));
    dir.Write("ms.bin", std::string(32768, '\x5A'));
    // 65537 bytes is one more than the 64 KiB chip, so loading big.json must fail.
    dir.Write("big.bin", std::string(65537, '\0'));
    dir.Write("s.json", R"({"readers": [{"flash": "current.bin", "msFlash": "ms.bin"}]})");
    dir.Write("big.json", R"({"readers": [{"flash": "big.bin"}]})");
    dir.Write("broken.json", R"({"os": )");
    Scenario s = LoadScenarioFile(dir.Path() / "s.json");
    const auto& flash = s.readers[0].flash;
    // The 3-byte file is padded with 0xFF to the full chip size.
    ASSERT_EQ(flash.size(), 65536u);
    EXPECT_EQ(flash[0], 1);
    EXPECT_EQ(flash[2], 3);
    EXPECT_EQ(flash[3], 0xFF); // the rest of the chip stays erased
    EXPECT_EQ(s.readers[0].msFlash, std::vector<uint8_t>(32768, 0x5A));
    EXPECT_THROW(LoadScenarioFile(dir.Path() / "big.json"), ScenarioError);
    EXPECT_THROW(LoadScenarioFile(dir.Path() / "broken.json"), ScenarioError);
    EXPECT_THROW(LoadScenarioFile(dir.Path() / "absent.json"), ScenarioError);
    // A flash name that points to a directory fails, and so does loading the directory itself as a
    // scenario.
    std::filesystem::create_directory(dir.Path() / "folder");
    dir.Write("folder-flash.json", R"({"readers": [{"flash": "folder"}]})");
    EXPECT_THROW(LoadScenarioFile(dir.Path() / "folder-flash.json"), ScenarioError);
    EXPECT_THROW(LoadScenarioFile(dir.Path() / "folder"), ScenarioError);
}

TEST(Scenario, OsNamesGiveTheirVersions) {
    struct Case {
        const char* os;
        platform::OsFamily family;
        int major, minor;
    };
    using F = platform::OsFamily;
    // The win9x names share major version 4 and differ in the minor version; linux reports 0.0.
    const Case cases[] = {{"win95", F::Windows9x, 4, 0}, {"win98", F::Windows9x, 4, 10}, {"winme", F::Windows9x, 4, 90},
                          {"nt4", F::WindowsNt, 4, 0},   {"win2k", F::WindowsNt, 5, 0},  {"winxp", F::WindowsNt, 5, 1},
                          {"vista", F::WindowsNt, 6, 0}, {"win7", F::WindowsNt, 6, 1},   {"linux", F::Linux, 0, 0}};
    for (const Case& c : cases) {
        EmulatedPlatform pc(ParseScenario(json{{"os", c.os}}, {}));
        auto v = pc.GetVersion();
        EXPECT_EQ(v.family, c.family) << c.os;
        EXPECT_EQ(v.major, c.major) << c.os;
        EXPECT_EQ(v.minor, c.minor) << c.os;
    }
}

TEST(Scenario, DateIsTheScenariosOrToday) {
    EmulatedPlatform fixed(ParseScenario(json{{"date", "2026-03-16"}}, {}));
    auto d = fixed.GetLocalDate();
    EXPECT_EQ(d.year, 2026);
    EXPECT_EQ(d.month, 3);
    EXPECT_EQ(d.day, 16);
    EmulatedPlatform today(DemoScenario());
    // Without a "date" entry the platform reports today's date, so only a loose lower bound on the
    // year is checked.
    EXPECT_GE(today.GetLocalDate().year, 2024);
}

} // namespace
} // namespace kestrel::emulator
