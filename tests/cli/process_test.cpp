/*
 * Runs the built program as a separate process through the shell and checks its exit codes and
 * standard output end to end. It covers programming a scenario reader and the demo, the version
 * and help text, JSON output for a refused start, station mode on three readers, and a missing
 * option value. RunProgram discards error output, so every check reads standard output or the job
 * history.
 */
#include <sys/wait.h>

#include <cstdio>
#include <map>
#include <set>

#include "app/JobHistory.h"
#include "kestrel/Version.h"
#include "tests/cli/CliFixture.h"

namespace kestrel::testing {
namespace {

struct ProcessResult {
    int code = -1;
    std::string out;
};

// The program path is single-quoted, but the arguments reach the shell unchanged, so callers must
// quote their own paths. code stays -1 when popen fails or the process did not exit normally;
// otherwise it holds the exit status.
ProcessResult RunProgram(const std::string& arguments) {
    ProcessResult result;
    std::string command = std::string("'") + KESTREL_ISP_PROGRAM + "' " + arguments + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.out.append(buffer, n);
    int status = pclose(pipe);
    if (WIFEXITED(status)) result.code = WEXITSTATUS(status);
    return result;
}

TEST(Program, ProgramsTheReaderOfAScenarioFileAndReportsJsonEvents) {
    TempDir dir;
    WriteOperatorFiles(dir);
    const std::string scenario = WriteScenario(dir, "winxp", 1);
    auto run = RunProgram("--emulate '" + scenario + "' --workdir '" + dir.Path().string() + "' --json program ver");
    // The loader compares the personalised image with the file's: the verify after it differs.
    EXPECT_EQ(run.code, 1) << run.out;
    RunResult parsed{run.code, run.out, ""};
    auto events = parsed.Events();
    ASSERT_FALSE(events.empty());
    // The run exits 1, yet the counters still record the programming job as one success.
    EXPECT_EQ(events.back(),
              nlohmann::json::parse(R"({"event":"exit","code":1,"counters":{"success":1,"error":0,"total":1}})"));
    // The job took a serial number, so SERIAL.TXT no longer holds the text WriteOperatorFiles
    // wrote.
    EXPECT_NE(dir.Read("SERIAL.TXT"), "0x0A 0x01 0x0000 "); // the counter moved on
}

TEST(Program, RunsTheBuiltInDemoMachine) {
    TempDir dir;
    WriteOperatorFiles(dir);
    auto run = RunProgram("--emulate demo --workdir '" + dir.Path().string() + "' --json program");
    EXPECT_EQ(run.code, 0) << run.out;
    RunResult parsed{run.code, run.out, ""};
    EXPECT_EQ(parsed.Events().back()["counters"]["success"], 1);
}

TEST(Program, VersionAndHelpNameTheProgramAndEveryAction) {
    EXPECT_EQ(RunProgram("--version").out, std::string("kestrel-isp ") + kestrel::Version + "\n");
    const auto help = RunProgram("--help");
    EXPECT_EQ(help.code, 0);
    for (const char* word : {"getinfo", "userispinfo", "ena", "ms", "selfdriver", "driver NAME", "device N", "isp",
                             "ver", "program", "verify", "replug", "devices"}) {
        // Each action must start an indented help line and be followed by a blank, so a word that
        // only appears inside other text does not count.
        EXPECT_NE(help.out.find(std::string("\n  ") + word + " "), std::string::npos) << word;
    }
}

// A missing scenario file and an unknown action both exit 2. With --json, standard output still
// holds exactly two parseable events: an error, then the exit.
TEST(Program, JsonOutputIsOnlyEventsEvenForARefusedStart) {
    TempDir dir;
    for (const std::string& arguments : {"--json --emulate '" + dir.Path().string() + "/none.json' devices",
                                        "--json --emulate demo --workdir '" + dir.Path().string() + "' bogus"}) {
        const auto run = RunProgram(arguments);
        EXPECT_EQ(run.code, 2) << arguments;
        RunResult parsed{run.code, run.out, ""};
        std::vector<nlohmann::json> events;
        ASSERT_NO_THROW(events = parsed.Events()) << run.out;
        ASSERT_EQ(events.size(), 2u) << run.out;
        EXPECT_EQ(events[0]["event"], "error");
        EXPECT_EQ(events[1]["event"], "exit");
    }
}

// The bench on three readers: each socket goes from programming to passed with a serial number of
// its own, then the tallies; the station takes no other action and refuses a line that cannot reach
// readers apart.
TEST(Program, StationProgramsEveryReaderAndEndsWhenIdle) {
    TempDir dir;
    WriteOperatorFiles(dir);
    const std::string scenario = WriteScenario(dir, "winxp", 3);
    auto run = RunProgram("--emulate '" + scenario + "' --workdir '" + dir.Path().string() + "' --json station --until-idle");
    EXPECT_EQ(run.code, 0) << run.out;
    RunResult parsed{run.code, run.out, ""};
    std::map<std::string, std::string> serialOf;
    for (const auto& event : parsed.Events()) {
        if (event["event"] == "socket" && event["state"] == "passed") serialOf[event["socket"]] = event["serial"];
    }
    EXPECT_EQ(serialOf.size(), 3u);
    std::set<std::string> distinct;
    for (const auto& [socket, serial] : serialOf) distinct.insert(serial);
    EXPECT_EQ(distinct.size(), 3u);
    const auto events = parsed.Events();
    ASSERT_GE(events.size(), 2u);
    // The tallies are the next-to-last event, just before the exit. The run id changes with every
    // run, so it is only checked to be non-empty and then removed before comparing the rest.
    auto tallies = events[events.size() - 2];
    EXPECT_FALSE(tallies["runId"].get<std::string>().empty());
    tallies.erase("runId");
    EXPECT_EQ(tallies, nlohmann::json::parse(R"({"event":"station","passed":3,"failed":0})"));
    // Each job's history row names its socket and the bench run.
    std::string error;
    const auto rows = app::JobHistory(dir.Path() / app::HistoryFileName).ReadAll(error);
    ASSERT_TRUE(rows) << error;
    ASSERT_EQ(rows->size(), 3u);
    std::set<std::string> sockets;
    for (const auto& row : *rows) {
        sockets.insert(row.socket);
        EXPECT_EQ(row.runId, events[events.size() - 2]["runId"]);
    }
    // Each socket is named after its reader's drive, and every row carries the run id from the
    // tallies.
    EXPECT_EQ(sockets, (std::set<std::string>{"E:", "F:", "G:"}));

    // Station combined with another action is a bad argument, and on win98 the station refuses to
    // start and exits 1.
    EXPECT_EQ(RunProgram("--emulate '" + scenario + "' --workdir '" + dir.Path().string() + "' station getinfo").code, 2);
    const std::string win98 = WriteScenario(dir, "win98", 1);
    EXPECT_EQ(RunProgram("--emulate '" + win98 + "' --workdir '" + dir.Path().string() + "' station --until-idle").code, 1);
}

TEST(Program, BadArgumentsExitTwo) {
    auto run = RunProgram("--emulate");
    EXPECT_EQ(run.code, 2);
    // Without --json the reason goes to error output, which RunProgram discards, so standard
    // output stays empty.
    EXPECT_TRUE(run.out.empty());
}

} // namespace
} // namespace kestrel::testing
