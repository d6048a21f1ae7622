/*
 * Checks the per-reader fault script from the scenario: listed occurrences of a command fail at
 * the transport and never reach the controller, and scripted status bytes replace the natural
 * status of successive commands until the list runs out. Each test builds a one-reader platform
 * with WithFaults, opens drive E, sends pass-through requests and closes the handle.
 */
#include <gtest/gtest.h>

#include "emulator/Emulator.h"
#include "emulator/ReaderCdb.h"
#include "tests/support/PassThroughRequests.h"

namespace kestrel::emulator {
namespace {

using nlohmann::json;
using namespace kestrel::testing;

// Wraps the fault text as the "faults" member of a single reader on slot E, so every test works
// against readers()[0].
EmulatedPlatform WithFaults(const char* faults) {
    json j = {{"readers", json::array({json{{"slots", {"E"}}, {"faults", json::parse(faults)}}})}};
    return EmulatedPlatform(ParseScenario(j, {}));
}

TEST(FaultScript, ListedOccurrencesFailAtTheTransport) {
    EmulatedPlatform pc = WithFaults(R"({"fail": {"EnterIsp": [1, 3], "Inquiry": [2]}})");
    auto e = OpenDrive(pc, 'E');
    std::vector<bool> enter;
    // Occurrences count from 1 for each command on its own, so the list [1, 3] fails the first and
    // third sends and lets the second and fourth through.
    for (int i = 0; i < 4; ++i) enter.push_back(SendPassThrough(pc, e, EnterIspCdb(), true, 0).ok);
    EXPECT_EQ(enter, (std::vector<bool>{false, true, false, true}));
    std::vector<bool> inquiry;
    for (int i = 0; i < 3; ++i) inquiry.push_back(SendPassThrough(pc, e, InquiryCdb(), true, 36).ok);
    EXPECT_EQ(inquiry, (std::vector<bool>{true, false, true}));
    // Failed sends still count as occurrences: four sends give 4, not the two that got through.
    EXPECT_EQ(pc.GetMachine().Readers()[0].Occurrences(Command::EnterIsp), 4);
    pc.CloseHandle(e);
}

TEST(FaultScript, FailedRequestNeverReachesTheController) {
    EmulatedPlatform pc = WithFaults(R"({"fail": {"EnterIsp": [1]}})");
    auto e = OpenDrive(pc, 'E');
    EXPECT_FALSE(SendPassThrough(pc, e, EnterIspCdb(), true, 0).ok);
    // The failed switch left the controller in the main code, so the request was dropped before
    // the controller saw it.
    EXPECT_EQ(pc.GetMachine().Readers()[0].GetState(), Controller::State::MainCode);
    pc.CloseHandle(e);
}

TEST(FaultScript, ScriptedStatusesAreConsumedInOrderThenNaturalAnswersFollow) {
    EmulatedPlatform pc = WithFaults(R"({"status": {"EnterIsp": ["0x12"], "VerifyCode": ["0x33", "0x77"]}})");
    auto e = OpenDrive(pc, 'E');
    // Byte 0 of the 8-byte status reply is the status the controller reports for the command
    // before it.
    auto status = [&] { return SendPassThrough(pc, e, GetStatusCdb(), true, 8, {}, 30).data[0]; };
    std::vector<uint8_t> image(512, 0x3C);

    SendPassThrough(pc, e, EnterIspCdb(), true, 0);
    EXPECT_EQ(status(), 0x12);
    EXPECT_EQ(status(), 0x12) << "the status byte stays until the next command";
    SendPassThrough(pc, e, EnterIspCdb(), true, 0);
    // The one scripted EnterIsp entry is used up, so the second switch gets the natural answer.
    EXPECT_EQ(status(), LoaderRunning);

    SendPassThrough(pc, e, TransferCdb(0, 512, 1), false, 512, image, 30);
    // Mode 0 has no scripted statuses, so programming reports its natural status; only the mode 1
    // compares below take the VerifyCode list.
    EXPECT_EQ(status(), Programmed);
    const uint8_t expected[] = {0x33, 0x77, ImageMatches};
    for (uint8_t want : expected) {
        SendPassThrough(pc, e, TransferCdb(1, 512, 1), false, 512, image, 30);
        EXPECT_EQ(status(), want);
    }
    pc.CloseHandle(e);
}

TEST(FaultScript, FailedGetIspStatusOccurrenceLeavesTheLaterOnesAlone) {
    EmulatedPlatform pc = WithFaults(R"({"fail": {"GetIspStatus": [2]}})");
    auto e = OpenDrive(pc, 'E');
    SendPassThrough(pc, e, EnterIspCdb(), true, 0);
    EXPECT_TRUE(SendPassThrough(pc, e, GetStatusCdb(), true, 8).ok);
    // Only the second GetIspStatus fails; the third still answers, so a failure consumes no later
    // occurrence.
    EXPECT_FALSE(SendPassThrough(pc, e, GetStatusCdb(), true, 8).ok);
    auto third = SendPassThrough(pc, e, GetStatusCdb(), true, 8);
    EXPECT_TRUE(third.ok);
    EXPECT_EQ(third.data[0], LoaderRunning);
    pc.CloseHandle(e);
}

} // namespace
} // namespace kestrel::emulator
