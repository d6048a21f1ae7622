/*
 * Runs the whole command line in-process through RunCli against the emulated machine, then reads
 * back the exit code, the JSON events on standard output, the boxes and reasons on error output,
 * the trace file and the job history. Most tests first write the operator files into a fresh
 * directory and point --workdir at it. The scenario is either the built-in demo or a WriteScenario
 * file, whose os field decides which actions the run accepts.
 */
#include <filesystem>
#include <fstream>

#include "tests/cli/CliFixture.h"

namespace kestrel::testing {
namespace {

// Gives each test a fresh TempDir; Dir() is its path as a string for building arguments.
class CommandLine : public ::testing::Test {
protected:
    std::string Dir() const { return dir.Path().string(); }
    TempDir dir;
};

TEST_F(CommandLine, BadArgumentsExitTwoWithOneLineReason) {
    dir.Write("broken.json", "{\"os\": ");
    std::filesystem::create_directory(dir.Path() / "flash");
    dir.Write("flash-dir.json", R"({"readers": [{"flash": "flash"}]})");
    // The cases are: an unknown option, and --emulate with no value. Then a scenario that is
    // missing, unparseable, a directory, or names a directory as a reader's flash. Then an unknown
    // action, driver without a name, device 0, a working directory that does not exist, and replug
    // with no --emulate.
    const std::vector<std::vector<std::string>> cases{
        {"--bogus"},
        {"--emulate"},
        {"--emulate", Dir() + "/missing.json"},
        {"--emulate", Dir() + "/broken.json"},
        {"--emulate", Dir()},
        {"--emulate", Dir() + "/flash-dir.json"},
        {"--emulate", "demo", "frob"},
        {"--emulate", "demo", "driver"},
        {"--emulate", "demo", "device", "0"},
        {"--emulate", "demo", "--workdir", Dir() + "/nowhere"},
        {"--workdir", Dir(), "replug"},
    };
    for (const auto& words : cases) {
        auto run = RunCli(words);
        EXPECT_EQ(run.code, cli::ExitBadArguments) << words.back();
        EXPECT_EQ(run.ErrLines(), 1) << run.err;
        // rfind from position 0 matches only at the start, so this checks that the one error line
        // begins with the program-name prefix.
        EXPECT_EQ(run.err.rfind("kestrel-isp: ", 0), 0u) << run.err;
    }
}

TEST_F(CommandLine, ProgrammingPrintsEveryEventAndEndsWithTheCounters) {
    WriteOperatorFiles(dir);
    auto run = RunCli({"--emulate", "demo", "--workdir", Dir(), "--json", "program"});
    EXPECT_EQ(run.code, cli::ExitSuccess) << run.out;
    auto events = run.Events();
    ASSERT_FALSE(events.empty());

    // The start-up box comes first and the exit event comes last, and its counters record one
    // successful job out of one.
    EXPECT_EQ(events.front()["event"], "box");
    EXPECT_EQ(events.front()["kind"], "plain");
    EXPECT_EQ(events.front()["caption"], "User ISP Update Data Dialog");
    EXPECT_EQ(events.back(),
              nlohmann::json::parse(R"({"event":"exit","code":0,"counters":{"success":1,"error":0,"total":1}})"));

    // The driver list is sent once and is empty, while the device list holds the single reader as
    // entry 1.
    auto drivers = run.EventsOf("driverList");
    ASSERT_EQ(drivers.size(), 1u);
    EXPECT_EQ(drivers[0]["label"], "Inq.ProductName");
    EXPECT_EQ(drivers[0]["entries"], nlohmann::json::array());
    EXPECT_EQ(run.EventsOf("deviceList")[0]["entries"], nlohmann::json::array({"1"}));

    // The progress bar is created, given the range 0 to 15, stepped and finally hidden. Each
    // step's position must equal the running sum of the by values, e.g. steps of 3 then 2 must
    // report positions 3 then 5.
    std::vector<std::string> ops;
    for (auto& status : run.EventsOf("status")) ops.push_back(status["op"]);
    ASSERT_GE(ops.size(), 4u);
    EXPECT_EQ(ops[0], "create");
    EXPECT_EQ(ops[1], "range");
    EXPECT_EQ(ops.back(), "hide");
    auto range = run.EventsOf("status")[1];
    EXPECT_EQ(range["low"], 0);
    EXPECT_EQ(range["high"], 15);
    int position = 0;
    for (auto& status : run.EventsOf("status")) {
        if (status["op"] == "step") {
            position += status["by"].get<int>();
            EXPECT_EQ(status["position"], position);
        }
    }
    EXPECT_GT(position, 0);

    // The last report repeats the counts of the exit event, and a successful run writes nothing on
    // error output.
    const std::string report = run.EventsOf("report").back()["text"];
    EXPECT_NE(report.find("\n\nSuccess Number Of ISP: 1\nError   Number Of ISP: 0\nTotal   Number Of ISP: 1"),
              std::string::npos);
    EXPECT_TRUE(run.err.empty()) << run.err;
}

// Each case expects the same value both as the process exit code and as the code in the final exit
// event. A refused button, a differing compare or a failed job gives 1.
TEST_F(CommandLine, ExitStatusFollowsBoxesAndJobs) {
    WriteOperatorFiles(dir);
    const std::string scenario2k = WriteScenario(dir, "win2k", 2);
    const struct {
        const char* name;
        std::string scenario;
        std::vector<std::string> words;
        int code;
    } cases[] = {
        {"start-up alone", "demo", {"getinfo", "userispinfo"}, 0},
        {"refused button", "demo", {"isp"}, 1},
        {"two switches", "demo", {"ena", "ms", "ms", "ena"}, 0},
        {"verify that differs", "demo", {"verify"}, 1},
        {"program arms ISP_Ena only when it is off", "demo", {"program", "program", "ena", "verify"}, 1},
        {"a second ena disarms the button", "demo", {"ena", "ena", "isp"}, 1},
        // The verify compares the file as it is; the programmed image was personalised.
        {"verify after program differs", "demo", {"program", "verify"}, 1},
        {"two readers on 2k", scenario2k, {"program"}, 1},
        {"device choice on 2k", scenario2k, {"device", "2"}, 0},
    };
    // The win2k cases show that programming fails when two readers are present, while choosing the
    // second reader succeeds.
    for (const auto& c : cases) {
        std::vector<std::string> words{"--emulate", c.scenario, "--workdir", Dir(), "--json"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        auto run = RunCli(words);
        EXPECT_EQ(run.code, c.code) << c.name << "\n" << run.out << run.err;
        auto events = run.Events();
        ASSERT_FALSE(events.empty()) << c.name;
        EXPECT_EQ(events.back()["code"], c.code) << c.name;
    }
}

// No operator files are written, so DEVICE.TXT is missing. The first box is the error naming it,
// at least one more box follows, and the run exits with ExitFailure.
TEST_F(CommandLine, MissingDeviceTxtFailsTheRun) {
    auto run = RunCli({"--emulate", "demo", "--workdir", Dir(), "--json"});
    EXPECT_EQ(run.code, cli::ExitFailure);
    auto boxes = run.EventsOf("box");
    ASSERT_GE(boxes.size(), 2u);
    EXPECT_EQ(boxes[0]["kind"], "error");
    EXPECT_EQ(boxes[0]["caption"], "Message Dialog");
    EXPECT_EQ(boxes[0]["text"], "Error: Cannot open [DEVICE.TXT]");
}

// No operator files exist here either, yet only the refusal box and the exit event come out. So
// the system check refuses before DEVICE.TXT is read and before the program action runs.
TEST_F(CommandLine, RefusedSystemShowsItsBoxAndExitsOne) {
    auto run = RunCli({"--emulate", WriteScenario(dir, "vista", 1), "--workdir", Dir(), "--json", "program"});
    EXPECT_EQ(run.code, cli::ExitFailure);
    auto events = run.Events();
    ASSERT_EQ(events.size(), 2u) << run.out;
    EXPECT_EQ(events[0]["text"], "This program must run under win9x or WinMe or Win2K or WinXP");
    EXPECT_EQ(events[1]["event"], "exit");
    EXPECT_EQ(events[1]["code"], 1);
}

// Device 2 on a two-reader win2k machine becomes index 1. So selectedDevice is 1, and the second
// record is the reader on drive F with the serial that WriteScenario gave it.
TEST_F(CommandLine, DevicesPrintsTheTableWithEveryField) {
    WriteOperatorFiles(dir);
    auto run = RunCli({"--emulate", WriteScenario(dir, "win2k", 2), "--workdir", Dir(), "--json", "device", "2",
                       "devices"});
    ASSERT_EQ(run.code, 0) << run.out;
    auto devices = run.EventsOf("devices");
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0]["deviceCount"], 2);
    EXPECT_EQ(devices[0]["selectedDevice"], 1);
    ASSERT_EQ(devices[0]["records"].size(), 2u);
    const auto& second = devices[0]["records"][1];
    EXPECT_EQ(second["present"], 1);
    EXPECT_EQ(second["slotCount"], 1);
    EXPECT_EQ(second["driveLetters"], "F");
    EXPECT_EQ(second["stringSerial"], "000000000002");
    EXPECT_EQ(second["vendorId"], "1234");
    EXPECT_EQ(second["productId"], "5678");
    EXPECT_EQ(second["hardwareRevision"], "611843");
    // The inquiry product is the DEVICE.TXT name padded with blanks to sixteen characters: ten
    // letters and six blanks.
    EXPECT_EQ(second["inquiryProduct"], "USB Reader      ");
    for (const char* field : {"stringManufacturer", "stringProduct", "inquiryVendor", "inquiryRevision",
                              "firmwareVersion", "msFirmwareVersion", "aspiAdapter", "aspiTarget",
                              "usb20FirmwareVersion", "baseFirmwareVersion"}) {
        EXPECT_TRUE(second.contains(field)) << field;
    }
    // The list moved to the chosen entry before the window was told.
    EXPECT_EQ(run.EventsOf("deviceList").back()["selected"], 1);
}

// On winxp the same choice is refused with a warning box. The device list moves to entry 1, then
// back to entry 0, and no devices table appears.
TEST_F(CommandLine, RefusedDeviceChoiceMovesTheListBack) {
    WriteOperatorFiles(dir);
    auto run = RunCli({"--emulate", WriteScenario(dir, "winxp", 2), "--workdir", Dir(), "--json", "device", "2"});
    EXPECT_EQ(run.code, 1) << "the refusal is a warning box";
    const auto lists = run.EventsOf("deviceList");
    ASSERT_GE(lists.size(), 3u);
    EXPECT_EQ(lists[lists.size() - 2]["selected"], 1) << "the list moved before the window was told";
    EXPECT_EQ(lists.back()["selected"], 0) << "and went back to the reader still selected";
    EXPECT_EQ(run.EventsOf("devices").size(), 0u);
}

// On win98 the driver argument must name an entry of the driver list, and an unknown name is a bad
// argument. A listed name is selected as entry 0 but fails to load, so the report starts with the
// load error and the run exits with ExitFailure.
TEST_F(CommandLine, DriverChoiceMustBeAnEntryOfTheList) {
    WriteOperatorFiles(dir);
    const std::string win98 = WriteScenario(dir, "win98", 1);
    auto missing = RunCli({"--emulate", win98, "--workdir", Dir(), "--json", "driver", "DARIVA.SYS"});
    EXPECT_EQ(missing.code, cli::ExitBadArguments);
    EXPECT_EQ(missing.ErrLines(), 1);

    auto chosen = RunCli({"--emulate", win98, "--workdir", Dir(), "--json", "driver", "QM20DISK.PDR"});
    EXPECT_EQ(chosen.code, cli::ExitFailure); // no port driver is installed on this machine
    auto lists = chosen.EventsOf("driverList");
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_EQ(lists[1]["selected"], 0);
    EXPECT_EQ(lists[1]["entries"][0], "QM20DISK.PDR");
    const std::string report = chosen.EventsOf("report").back()["text"];
    EXPECT_EQ(report.rfind("\nError: Can't Load the Driver QM20DISK.PDR", 0), 0u) << report;
}

// Without --json, each box goes to error output as its kind, a colon and its text, and the report
// goes to standard output as plain text with no JSON. Isp without ena here is the refused button.
TEST_F(CommandLine, WithoutJsonBoxesGoToErrorOutputAndTheReportToOutput) {
    WriteOperatorFiles(dir);
    auto run = RunCli({"--emulate", "demo", "--workdir", Dir(), "isp"});
    EXPECT_EQ(run.code, cli::ExitFailure);
    EXPECT_NE(run.err.find("plain: \n====="), std::string::npos);
    EXPECT_NE(run.err.find("\nwarning: ISP_E2: Before ISP, Please select the [ISP_ena] first!!!\n"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.out.find("Device String And Inquiry Information"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find('{'), std::string::npos);
}

// --trace writes one JSON object per line to the named file. Every line must parse and carry a via
// field, and replug plus getinfo must produce at least one line.
TEST_F(CommandLine, TraceRecordsTheMachinesRequests) {
    WriteOperatorFiles(dir);
    const std::string trace = Dir() + "/trace.jsonl";
    auto run = RunCli({"--emulate", "demo", "--workdir", Dir(), "--trace", trace, "replug", "getinfo"});
    EXPECT_EQ(run.code, cli::ExitSuccess) << run.err;
    std::ifstream in(trace);
    int lines = 0;
    for (std::string line; std::getline(in, line); ++lines) {
        EXPECT_TRUE(nlohmann::json::parse(line).contains("via")) << line;
    }
    EXPECT_GT(lines, 0);
}

// --reader picks the reader whose serial string matches before the actions run; here that is index
// 1 on drive F. No match, or two readers sharing the serial, stops the run with exit code 2. The
// reason then appears on error output and as an error event, and no devices table is printed.
TEST_F(CommandLine, ReaderOptionSelectsTheOneReaderWithThatSerial) {
    WriteOperatorFiles(dir);
    const std::string xp = WriteScenario(dir, "winxp", 3);
    // Two controllers behind one port driver may carry one serial string.
    nlohmann::json twins{{"os", "win98"}, {"drivers", {"QMDKPDRV.PDR"}},
                         {"readers", {{{"serial", "000000000007"}, {"slots", {"E"}}},
                                      {{"serial", "000000000007"}, {"slots", {"F"}}}}}};
    const std::string win98 = dir.Write("twins.json", twins.dump()).string();
    const struct {
        const char* name;
        std::string scenario;
        std::string serial;
        int code;
        int selected; // -1: the run stops before the actions
        const char* reason;
    } cases[] = {
        {"one", xp, "000000000002", 0, 1, ""},
        {"none", xp, "000000000009", 2, -1, "no reader has the serial string 000000000009"},
        {"two", win98, "000000000007", 2, -1, "more than one reader has the serial string 000000000007"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = RunCli({"--emulate", c.scenario, "--workdir", Dir(), "--json", "--reader", c.serial, "devices"});
        EXPECT_EQ(run.code, c.code) << run.err;
        const auto devices = run.EventsOf("devices");
        if (c.selected < 0) {
            EXPECT_TRUE(devices.empty());
            EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
            ASSERT_FALSE(run.EventsOf("error").empty());
            EXPECT_EQ(run.EventsOf("error")[0]["text"], c.reason);
        } else {
            ASSERT_EQ(devices.size(), 1u);
            EXPECT_EQ(devices[0]["selectedDevice"], c.selected);
            EXPECT_EQ(run.EventsOf("deviceName").back()["text"], "USB Reader      [F:] ");
        }
    }
}

// Two program runs in one working directory leave two history rows. The history action then reads
// them without --emulate and without start-up boxes.
TEST_F(CommandLine, HistoryActionPrintsEveryJobOldestLast) {
    WriteOperatorFiles(dir);
    const std::string xp = WriteScenario(dir, "winxp", 2);
    EXPECT_EQ(RunCli({"--emulate", xp, "--workdir", Dir(), "program"}).code, 0);
    EXPECT_EQ(RunCli({"--emulate", xp, "--workdir", Dir(), "--reader", "000000000002", "program"}).code, 0);

    // Alone it needs no reader: no start-up, no boxes.
    auto json = RunCli({"--workdir", Dir(), "--json", "history"});
    EXPECT_EQ(json.code, 0) << json.err;
    const auto rows = json.EventsOf("history");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["serial"], "000000000001");
    EXPECT_EQ(rows[1]["serial"], "000000000002");
    EXPECT_EQ(rows[1]["job"], "program");
    // 8192 is the size of the FW.BIN that WriteOperatorFiles writes.
    EXPECT_EQ(rows[1]["imageLength"], 8192);
    EXPECT_TRUE(rows[1]["boxes"].is_array());
    EXPECT_TRUE(json.EventsOf("box").empty());

    // With --csv the output is a header line plus one line per row, each ended by CR LF, so two
    // rows give three line feeds.
    auto csv = RunCli({"--workdir", Dir(), "--csv", "history"});
    EXPECT_EQ(csv.code, 0);
    EXPECT_EQ(csv.out.substr(0, csv.out.find("\r\n")),
              "id,time,host,platform,os,transport,vendorId,productId,manufacturer,product,serial,inquiryVendor,"
              "inquiryProduct,inquiryRevision,hardwareRevision,firmwareVersion,job,imageName,imageLength,"
              "imageSha256,serialWritten,result,boxes,socket,runId");
    EXPECT_EQ(std::count(csv.out.begin(), csv.out.end(), '\n'), 3);

    // A history file that is not a database makes the action exit 1 with a reason naming the file.
    dir.Write("broken.db", "not a database");
    auto broken = RunCli({"--workdir", Dir(), "--history", (dir.Path() / "broken.db").string(), "history"});
    EXPECT_EQ(broken.code, 1);
    EXPECT_NE(broken.err.find("broken.db"), std::string::npos) << broken.err;
}

} // namespace
} // namespace kestrel::testing
