/*
 * Checks update::VerifyFirmware through SequenceRig against a scripted transport. Each VerifyCase
 * row scripts which transport calls fail or which status they answer, and states the log lines,
 * error boxes, progress steps, VerifyCode call count and result expected. One parameterised test
 * checks every row, together with what all rows share: a single EnterIsp, no ProgramCode,
 * unchanged update counters, a status window that opens on the existing log and ends hidden, and
 * one EndRun as the last event. Three separate tests cover a run that cannot begin, the full bar
 * after a match and the exact call order across retries.
 */
#include <gtest/gtest.h>

#include "tests/update/ScriptedTransport.h"
#include "update/IspSequences.h"

namespace kestrel::testing {
namespace {

// Exact status texts the log must hold; Retry1 and Retry2 are logged before the second and third
// attempts.
const std::string Started = "SUCCESS! Verify STATUS:9c [Start Verify Firmware now]";
const std::string Matched = "SUCCESS! Verify STATUS:5a [Verify Data sucessfull]";
const std::string Retry1 = "Warning! Retry Verify the Firmware : 1st Time!!!";
const std::string Retry2 = "Warning! Retry Verify the Firmware : 2st Time!!!";

struct VerifyCase {
    const char* name;
    // fail maps a call name to the 1-based calls that fail, as {"GetIspStatus", {2}} for the
    // status read after the first VerifyCode; status maps a call name to the statuses it answers,
    // one per call in turn.
    TransportScript script;
    std::vector<std::string> lines;
    std::vector<std::string> boxes;
    bool matched;
    // Progress steps expected on the ui in order; a third 5 appears only when the firmware
    // matches.
    std::vector<int> steps;
    // Number of VerifyCode calls, one per attempt, three at most.
    int verifyCodes;
};

// Lets gtest name a failing row by its name instead of printing the struct's bytes.
void PrintTo(const VerifyCase& c, std::ostream* os) { *os << c.name; }

std::vector<VerifyCase> VerifyCases() {
    // A 0x12 answer after the switch into the loader puts the same two lines in the log and in the
    // box.
    const std::string notEntered =
        "Error!!! DEBUG : JMP Verify reponse status : 12\nError!!! JMP ISP reponse status  != 0x9c !!!";
    // After three unknown answers the log line and the box text differ in wording.
    const std::string unknownLine = "Error! Verify Reponse status != 0x5A or 0x33 !, Unknow Error Happen!!!";
    const std::string unknownBox = "Error!!! Verify Reponse status  != 0x5A or 0x33 !!!, Unknow Error Happen!!!";
    // In the retry rows any VerifyCode answer other than 0x5A leads to another attempt until three
    // have been made; in VerifyCodeFailsOnLastAttempt a transfer failure on the third attempt
    // reports the transfer error, not the mismatch.
    return {
        {"FirstAttemptMatches", {}, {Started, Matched}, {}, true, {5, 5, 5}, 1},
        // The box and the line differ for the two loader-entry failures.
        {"EnterIspFails", {.fail = {{"EnterIsp", {1}}}},
         {"Error!!! JMP Verify STATUS ERROR!!!"}, {"Error!!! JMP ISP STATUS ERROR!!!"}, false, {5}, 0},
        {"FirstStatusReadFails", {.fail = {{"GetIspStatus", {1}}}},
         {"Error!!! GET Verify STATUS ERROR!!!"}, {"Error!!! GET ISP STATUS ERROR!!!"}, false, {5}, 0},
        {"LoaderAnswers12AfterSwitch", {.status = {{"EnterIsp", {0x12}}}},
         {notEntered}, {notEntered}, false, {5}, 0},
        {"VerifyCodeFails", {.fail = {{"VerifyCode", {1}}}},
         {Started, "ERROR!!! ISP VERIFY Transfer Data Error!!!"}, {"ERROR!!! ISP VERIFY Transfer Data Error!!!"},
         false, {5, 5}, 1},
        {"StatusReadAfterVerifyFails", {.fail = {{"GetIspStatus", {2}}}},
         {Started, "ERROR!!! GET Verify STATUS ERROR WHEN SEND DATA VERIFY!!!"},
         {"ERROR!!! GET Verify STATUS ERROR WHEN SEND DATA VERIFY!!!"}, false, {5, 5}, 1},
        {"MismatchThenMatch", {.status = {{"VerifyCode", {0x33, 0x5A}}}},
         {Started, Retry1, Matched}, {}, true, {5, 5, 5}, 2},
        {"MismatchThreeTimes", {.status = {{"VerifyCode", {0x33, 0x33, 0x33}}}},
         {Started, Retry1, Retry2, "Error!!! Uncorrect Firmware version, Verify Fail !!!"},
         {"Error!!! Uncorrect Firmware version, Verify Fail !!!"}, false, {5, 5}, 3},
        {"UnknownAnswerThreeTimes", {.status = {{"VerifyCode", {0x77, 0x77, 0x77}}}},
         {Started, Retry1, Retry2, unknownLine}, {unknownBox}, false, {5, 5}, 3},
        {"VerifyCodeFailsOnLastAttempt", {.fail = {{"VerifyCode", {3}}}, .status = {{"VerifyCode", {0x33, 0x33}}}},
         {Started, Retry1, Retry2, "ERROR!!! ISP VERIFY Transfer Data Error!!!"},
         {"ERROR!!! ISP VERIFY Transfer Data Error!!!"}, false, {5, 5}, 3},
    };
}

class VerifyFirmwareCases : public ::testing::TestWithParam<VerifyCase> {};

TEST_P(VerifyFirmwareCases, ReportsAndReleasesOnceWithoutCounting) {
    const VerifyCase& c = GetParam();
    SequenceRig rig(device::TransportKind::NtPassThrough, c.script);
    auto context = rig.Context();

    // 1000 is passed on to each VerifyCode call, as the 300 in the retry test below shows.
    EXPECT_EQ(update::VerifyFirmware(context, 1000), c.matched);

    EXPECT_EQ(rig.log.text, rig.LogWith(c.lines));
    EXPECT_EQ(rig.ui.BoxTexts(), c.boxes);
    for (const auto& box : rig.ui.boxes) {
        EXPECT_EQ(box.kind, ui::BoxKind::Error);
        EXPECT_EQ(box.caption, "Message Dialog");
    }
    // The rig counts boxes raised while the status window is visible; there must be none.
    EXPECT_EQ(rig.ui.boxesOverVisibleWindow, 0);
    EXPECT_EQ(rig.ui.steps, c.steps);
    EXPECT_EQ(rig.Count("VerifyCode"), c.verifyCodes);
    EXPECT_EQ(rig.Count("ProgramCode"), 0);
    EXPECT_EQ(rig.Count("EnterIsp"), 1);
    // The same counter values in every row: a verify, whatever its outcome, leaves the update
    // counters alone.
    EXPECT_EQ(rig.update.counters.total, 5u);
    EXPECT_EQ(rig.update.counters.error, 2u);
    EXPECT_EQ(rig.update.counters.success, 3u);

    // The window starts with the log as it stood, and is hidden at the end.
    ASSERT_GE(rig.ui.statusOps.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(rig.ui.statusOps.begin(), rig.ui.statusOps.begin() + 5),
              (std::vector<std::string>{"create", "range 0 15", "show", "label Verify status : ",
                                        "text \nearlier line"}));
    EXPECT_EQ(rig.ui.statusOps.back(), "hide");
    EXPECT_FALSE(rig.ui.statusVisible);

    // EndRun exactly once and last, after a match and on every failure path.
    EXPECT_EQ(rig.Count("EndRun"), 1);
    EXPECT_EQ(rig.events.back(), "EndRun");
}

INSTANTIATE_TEST_SUITE_P(Rows, VerifyFirmwareCases, ::testing::ValuesIn(VerifyCases()),
                         [](const auto& row) { return std::string(row.param.name); });

// When BeginRun fails nothing else is called: no EndRun, no status window, only a log line and no
// box.
TEST(VerifyFirmware, RunThatCannotStartShowsNothing) {
    SequenceRig rig(device::TransportKind::NtPassThrough, {.beginRunFails = true});
    auto context = rig.Context();
    EXPECT_FALSE(update::VerifyFirmware(context, 1000));
    EXPECT_EQ(rig.log.text, rig.LogWith({"ERROR: Access Disk Drive Failed!!!"}));
    EXPECT_EQ(rig.events, std::vector<std::string>{"BeginRun"});
    EXPECT_EQ(rig.ui.statusCreated, 0);
    EXPECT_TRUE(rig.ui.boxes.empty());
}

TEST(VerifyFirmware, MatchFillsTheBarAndShowsTheLastLine) {
    SequenceRig rig;
    auto context = rig.Context();
    ASSERT_TRUE(update::VerifyFirmware(context, 1000));
    // 15 is the top of the range 0 15 that the window was created with.
    EXPECT_EQ(rig.ui.bar.position, 15);
    EXPECT_EQ(rig.ui.statusText, rig.LogWith({Started, Matched}));
}

TEST(VerifyFirmware, RetriesGoStraightBackToTheTransfer) {
    SequenceRig rig(device::TransportKind::NtPassThrough, {.status = {{"VerifyCode", {0x33}}}});
    auto context = rig.Context();
    ASSERT_TRUE(update::VerifyFirmware(context, 300));
    // A retry repeats only VerifyCode and its status read; EnterIsp and the Sleep happen once, and
    // each VerifyCode carries the 300 passed in.
    EXPECT_EQ(rig.events, (std::vector<std::string>{"BeginRun", "EnterIsp", "Sleep 100", "GetIspStatus",
                                                    "VerifyCode 300 512", "GetIspStatus",
                                                    "VerifyCode 300 512", "GetIspStatus", "EndRun"}));
}

} // namespace
} // namespace kestrel::testing
