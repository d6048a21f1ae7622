// Two threads use one LinuxPlatform on a fake /sys and /dev at once, each on its own generic node:
// the drive-letter table is rebuilt under their feet, every command reaches the node its handle
// names, commands on the two handles run at the same time, and nothing stays open.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/WireLayouts.h"
#include "platform/linux/LinuxPlatform.h"
#include "tests/platform/LinuxHostFixtures.h"
#include "tests/support/PassThroughRequests.h"

namespace kestrel::testing {
namespace {

constexpr int Rounds = 30;
constexpr int CommandsPerRound = 4;

// An executor for several threads: it answers a data-in command with the last character of the
// node's name (so a caller can tell which node its command reached), and holds the first command
// on each node until a command on the other node has come in too, which can only happen if the
// platform runs them at the same time. It gives up waiting after a while rather than hang.
class SharedExecutor : public platform::ScsiExecutor {
public:
    platform::ScsiOutcome Execute(int fd, const platform::PassThroughRequest& request,
                                  std::span<uint8_t> data) override {
        char name[8] = {};
        const ssize_t n = pread(fd, name, sizeof name - 1, 0);
        const std::string node = n > 0 ? std::string(name, static_cast<size_t>(n)) : std::string();
        {
            std::unique_lock lock(mutex_);
            ++calls_;
            ++active_;
            if (active_ >= 2) overlapped_ = true;
            arrived_.notify_all();
            if (seen_.insert(node).second)
                arrived_.wait_for(lock, std::chrono::seconds(10), [&] { return overlapped_; });
        }
        if (request.direction == platform::DataDirection::In && !node.empty())
            std::fill(data.begin(), data.end(), static_cast<uint8_t>(node.back()));
        std::lock_guard lock(mutex_);
        --active_;
        return {true, 0, 0, {}};
    }

    bool Overlapped() {
        std::lock_guard lock(mutex_);
        return overlapped_;
    }
    int Calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::set<std::string> seen_; // nodes a command has reached so far
    int active_ = 0;             // commands inside Execute now
    bool overlapped_ = false;    // two were inside at once
    int calls_ = 0;
};

size_t OpenDescriptors() {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

// One thread's work: look at the letters, open its drive, send data-in commands and check that
// each came back from its own node, close. Returns what went wrong, empty when nothing did.
std::string Work(platform::LinuxPlatform& host, char letter, char nodeDigit) {
    for (int round = 0; round < Rounds; ++round) {
        const uint32_t drives = host.GetLogicalDrives();
        if ((drives & (1u << (letter - 'A'))) == 0) return "the letter is gone";
        const platform::Handle drive = OpenDrive(host, letter);
        if (drive == platform::InvalidHandle) return "open failed";
        for (int i = 0; i < CommandsPerRound; ++i) {
            auto answer = SendPassThrough(host, drive, ReadInfoCdb(), true, 528);
            if (!answer.ok) return "command failed";
            if (std::any_of(answer.data.begin(), answer.data.end(), [&](uint8_t b) { return b != nodeDigit; }))
                return std::string("answered by another node than sg") + nodeDigit;
        }
        host.ConsoleLine(std::string(1, letter));
        host.CloseHandle(drive);
    }
    return {};
}

TEST(TwoThreadsOnLinuxHost, EachThreadReachesItsOwnNodeAndTheirCommandsOverlap) {
    FakeHost fake;
    fake.AddDisk("sda", "sg0"); // C:
    fake.AddDisk("sdb", "sg1"); // D:
    fake.AddDisk("sdc", "sg2"); // E:
    auto owned = std::make_unique<SharedExecutor>();
    SharedExecutor& executor = *owned;
    const size_t descriptorsBefore = OpenDescriptors();
    {
        platform::LinuxPlatform host({fake.SysRoot(), fake.DevRoot()}, std::move(owned));
        std::vector<std::string> console;
        host.SetConsoleSink([&](std::string_view text) { console.emplace_back(text); });

        std::string problems[2];
        std::thread a([&] { problems[0] = Work(host, 'D', '1'); });
        std::thread b([&] { problems[1] = Work(host, 'E', '2'); });
        a.join();
        b.join();
        EXPECT_EQ(problems[0], "");
        EXPECT_EQ(problems[1], "");
        EXPECT_TRUE(executor.Overlapped()) << "the two threads' commands never ran at the same time";
        EXPECT_EQ(executor.Calls(), 2 * Rounds * CommandsPerRound);
        EXPECT_EQ(console.size(), 2u * Rounds);
        EXPECT_EQ(std::count(console.begin(), console.end(), "D"), Rounds);
        EXPECT_EQ(OpenDescriptors(), descriptorsBefore) << "a generic node stayed open";
    }
    EXPECT_EQ(OpenDescriptors(), descriptorsBefore);
}

} // namespace
} // namespace kestrel::testing
