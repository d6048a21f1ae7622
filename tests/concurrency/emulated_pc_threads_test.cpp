// Two threads call the emulated PC at once, each on its own drive handle and reader: every answer is
// the one the thread gets alone, the trace stays one whole line per request, and a real-time sleep
// holds no other thread up.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "emulator/EmulatedPlatform.h"
#include "emulator/Scenario.h"
#include "tests/support/PassThroughRequests.h"
#include "tests/support/TempDir.h"

namespace kestrel::testing {
namespace {

using nlohmann::json;

constexpr int Rounds = 20;

json TwoReaders(bool realTime = false) {
    return {{"os", "winxp"},
            {"date", "2026-03-16"},
            {"realTime", realTime},
            {"readers",
             {{{"serial", "000000000001"}, {"slots", {"E"}}}, {{"serial", "000000000002"}, {"slots", {"F"}}}}}};
}

// The image a thread writes on its reader in a round.
std::vector<uint8_t> ImageOf(int thread, int round) {
    std::vector<uint8_t> image(4096);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * static_cast<size_t>(thread + 3) + static_cast<size_t>(round));
    return image;
}

// One thread's work on its own drive: identity, information block, loader entry, program and
// compare, round after round. Returns what went wrong, empty when every answer was right.
std::string Work(emulator::EmulatedPlatform& pc, char letter, int thread, const std::string& serial) {
    for (int round = 0; round < Rounds; ++round) {
        const platform::Handle drive = OpenDrive(pc, letter);
        if (drive == platform::InvalidHandle) return "open failed";
        auto inquiry = SendPassThrough(pc, drive, InquiryCdb(), true, 36);
        if (!inquiry.ok || std::string(inquiry.data.begin() + 16, inquiry.data.begin() + 26) != "USB Reader")
            return "inquiry";
        auto info = SendPassThrough(pc, drive, ReadInfoCdb(), true, 528);
        // The serial's low bytes at offset 98, one per 16-bit character.
        std::string seen;
        for (size_t i = 0; i < 12; ++i) seen += static_cast<char>(info.data[98 + 2 * i]);
        if (!info.ok || seen != serial) return "information block of another reader: " + seen;
        if (!SendPassThrough(pc, drive, EnterIspCdb(), true, 0).ok) return "enter";
        auto status = SendPassThrough(pc, drive, GetStatusCdb(), true, 28);
        if (!status.ok || status.data[0] != 0x9C) return "status after enter";
        pc.Sleep(5);
        const auto image = ImageOf(thread, round);
        if (!SendPassThrough(pc, drive, TransferCdb(0, 4096, 8), false, 4096, image).ok) return "program";
        status = SendPassThrough(pc, drive, GetStatusCdb(), true, 28);
        if (!status.ok || status.data[0] != 0xA5) return "status after program";
        if (!SendPassThrough(pc, drive, TransferCdb(1, 4096, 8), false, 4096, image).ok) return "verify";
        status = SendPassThrough(pc, drive, GetStatusCdb(), true, 28);
        if (!status.ok || status.data[0] != 0x5A) return "the reader holds another image";
        pc.ConsoleLine("thread " + std::to_string(thread) + " round " + std::to_string(round) + "\n");
        pc.CloseHandle(drive);
        // Out of the loader again (the loader does not serve the information read), as a re-plug
        // of this reader alone would do.
        pc.WithMachine([thread](emulator::Machine& m) { m.Readers()[static_cast<size_t>(thread)].Replug(); });
    }
    return {};
}

TEST(TwoThreadsOnEmulatedPc, EachDriveAnswersItsOwnThreadAndTheTraceStaysWhole) {
    std::ostringstream trace;
    emulator::EmulatedPlatform pc(emulator::ParseScenario(TwoReaders(), "."));
    pc.SetTrace(&trace);
    std::vector<std::string> console;
    pc.SetConsoleSink([&](std::string_view text) { console.emplace_back(text); });

    std::string problems[2];
    std::thread a([&] { problems[0] = Work(pc, 'E', 0, "000000000001"); });
    std::thread b([&] { problems[1] = Work(pc, 'F', 1, "000000000002"); });
    a.join();
    b.join();
    EXPECT_EQ(problems[0], "");
    EXPECT_EQ(problems[1], "");

    EXPECT_EQ(pc.OpenHandleCount(), 0);
    EXPECT_EQ(pc.Sleeps().size(), 2u * Rounds);
    EXPECT_EQ(pc.GetMachine().ClockMs(), 2u * Rounds * 5);
    EXPECT_EQ(console.size(), 2u * Rounds);
    for (int i = 0; i < 2; ++i) {
        const auto image = ImageOf(i, Rounds - 1);
        const auto& flash = pc.GetMachine().Readers()[static_cast<size_t>(i)].Flash();
        EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin())) << "reader " << i;
    }

    // Every line is one whole request; each drive saw its own requests in its own order.
    std::map<std::string, int> perDrive;
    std::istringstream lines(trace.str());
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        json j = json::parse(line, nullptr, false);
        ASSERT_FALSE(j.is_discarded()) << "a broken trace line: " << line;
        if (j["via"] == "passthrough") ++perDrive[j["drive"].get<std::string>()];
    }
    // open, 8 requests, sleep, close per round and thread.
    EXPECT_EQ(count, 2 * Rounds * 11);
    EXPECT_EQ(perDrive["E"], 8 * Rounds);
    EXPECT_EQ(perDrive["F"], 8 * Rounds);
    pc.SetTrace(nullptr);
}

TEST(TwoThreadsOnEmulatedPc, ARealTimeSleepHoldsNoOtherThreadUp) {
    emulator::EmulatedPlatform pc(emulator::ParseScenario(TwoReaders(true), "."));
    std::atomic<bool> otherDone{false};
    bool doneBeforeWaking = false;
    std::thread sleeper([&] {
        pc.Sleep(2000);
        doneBeforeWaking = otherDone.load();
    });
    std::thread other([&] {
        // The sleep is recorded before the wait begins.
        while (pc.Sleeps().empty()) std::this_thread::yield();
        const platform::Handle drive = OpenDrive(pc, 'F');
        const bool ok = drive != platform::InvalidHandle && SendPassThrough(pc, drive, InquiryCdb(), true, 36).ok;
        pc.CloseHandle(drive);
        otherDone = ok;
    });
    sleeper.join();
    other.join();
    EXPECT_TRUE(otherDone.load());
    EXPECT_TRUE(doneBeforeWaking) << "the other thread's requests waited for the sleep to end";
    EXPECT_EQ(pc.Sleeps(), std::vector<uint32_t>{2000});
}

} // namespace
} // namespace kestrel::testing
