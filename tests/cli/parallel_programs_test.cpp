#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "app/JobHistory.h"
#include "platform/OperatorFile.h"
#include "tests/cli/CliFixture.h"
#include "update/SerialNumber.h"

namespace kestrel::testing {
namespace {

// Runs the built program with its output thrown away; killAfterMs >= 0 kills it with SIGKILL then.
// True when the program ran to its end (whatever its exit status), false when it was killed.
bool RunOrKill(const std::vector<std::string>& arguments, int killAfterMs) {
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        std::vector<char*> argv{const_cast<char*>(KESTREL_ISP_PROGRAM)};
        for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(KESTREL_ISP_PROGRAM, argv.data());
        ::_exit(127);
    }
    if (killAfterMs >= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(killAfterMs));
        ::kill(pid, SIGKILL);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status);
}

// Several programs at once in one working directory, job after job, some jobs failing after their
// image went out, some programs killed at any moment: no serial number is written by two successful
// jobs, every job that ran to its end left one history row, and SERIAL.TXT stands past every
// number written and never beyond the numbers handed out.
TEST(ParallelPrograms, NeverWriteASerialNumberTwice) {
    TempDir dir;
    WriteOperatorFiles(dir);
    const std::string healthy = WriteScenario(dir, "winxp", 1);
    nlohmann::json failing = nlohmann::json::parse(std::ifstream(healthy));
    // Every compare differs: the image went out, the job fails, its number is skipped.
    failing["readers"][0]["faults"] = {{"status", {{"VerifyCode", {"0x33", "0x33", "0x33"}}}}};
    const std::string failingScenario = dir.Write("failing.json", failing.dump()).string();

    constexpr int Programs = 6;
    constexpr int JobsEach = 12;
    std::mutex mutex;
    int finished = 0;
    int started = 0;
    std::vector<std::thread> lanes;
    for (int p = 0; p < Programs; ++p) {
        lanes.emplace_back([&, p] {
            std::mt19937 random(static_cast<unsigned>(p + 1));
            for (int j = 0; j < JobsEach; ++j) {
                const bool fails = random() % 4 == 0;
                const int killAfter = random() % 6 == 0 ? static_cast<int>(random() % 40) : -1;
                const bool ended = RunOrKill({"--emulate", fails ? failingScenario : healthy, "--workdir",
                                              dir.Path().string(), "--json", "program"},
                                             killAfter);
                std::lock_guard lock(mutex);
                ++started;
                finished += ended;
            }
        });
    }
    for (auto& lane : lanes) lane.join();

    std::string error;
    const auto rows = app::JobHistory(dir.Path() / app::HistoryFileName).ReadAll(error);
    ASSERT_TRUE(rows) << error;
    // A killed program may have written its row or not; one that ended wrote exactly one.
    EXPECT_GE(static_cast<int>(rows->size()), finished);
    EXPECT_LE(static_cast<int>(rows->size()), started);
    std::map<std::string, int> written;
    int successes = 0;
    for (const auto& row : *rows) {
        if (row.result != "success") continue;
        ++successes;
        EXPECT_EQ(++written[row.serialWritten], 1) << row.serialWritten << " written twice";
    }
    ASSERT_GT(successes, 0);
    update::SerialCounter counter;
    const auto stored = platform::ReadOperatorFile(dir.Path() / "SERIAL.TXT");
    ASSERT_TRUE(stored && update::ParseSerialCounter(stored->bytes, counter));
    // Numbers start at 0; each success took one, a skipped number (a failure after the image went out,
    // a killed job) one more, a job refused or killed before its reservation none.
    EXPECT_GE(static_cast<int>(counter.cnt), successes);
    EXPECT_LE(static_cast<int>(counter.cnt), started);
    for (const auto& [serial, count] : written) {
        const auto cnt = std::stoul(serial.substr(serial.size() - 4), nullptr, 16);
        EXPECT_LT(cnt, counter.cnt) << serial << " lies at or past SERIAL.TXT";
    }
}

} // namespace
} // namespace kestrel::testing
