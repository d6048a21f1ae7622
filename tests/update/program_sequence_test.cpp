/*
 * Drives update::ProgramFirmware through a SequenceRig, whose ScriptedTransport records every
 * command as an event and answers from a script that can fail chosen calls or return chosen status
 * bytes. The table test checks, for each script, the log lines, the error boxes, and the counter
 * changes over the rig's starting 5, 2 and 3. It also checks the order of bar advances, how often
 * the image is programmed and verified, the status window operations, and that the run is released
 * once at the end. Separate tests cover a run that cannot start, the full bar, the event order of
 * a retry, hex status text, counter balance across runs and refused lengths.
 */
#include <gtest/gtest.h>

#include "tests/update/ScriptedTransport.h"
#include "update/IspSequences.h"

namespace kestrel::testing {
namespace {

// These texts are compared verbatim with the log, so they must match character for character.
const std::string Entered = "SUCCESS! ISP STATUS:9c [Firmware jump into ISP now]";
const std::string Written = "SUCCESS! ISP STATUS:a5 [Write Data sucessfull]";
const std::string Verified = "SUCCESS! ISP STATUS:5a [Verify Data sucessfull]";
const std::string Retry1 = "Warning! Retry program the Firmware : 1st Time!!!";
const std::string Retry2 = "Warning! Retry program the Firmware : 2st Time!!!";

// The amounts one run adds to the rig's starting total, error and success counters (5, 2 and 3).
struct Counts {
    uint32_t total, error, success;
};

struct ProgramCase {
    const char* name;
    // fail lists, per command, which of its calls fail; status lists, per command, the bytes it
    // answers in turn.
    TransportScript script;
    std::vector<std::string> lines; // added to the log, in order
    std::vector<std::string> boxes;
    Counts added;
    std::vector<int> steps; // bar advances in order
    // How many ProgramCode and VerifyCode events the run must send; each retry sends one more of
    // each.
    int programCodes;
    int verifyCodes;
};

// Lets gtest print a parameter by its row name instead of a byte dump.
void PrintTo(const ProgramCase& c, std::ostream* os) { *os << c.name; }

std::vector<ProgramCase> ProgramCases() {
    // A status of 0 is printed as a bare 0, with no leading zeros.
    const std::string notEntered = "Error!!! DEBUG : JMP ISP reponse status : 0\nError!!! JMP ISP reponse status  != 0x9c !!!";
    // A run is counted (total + 1) once the loader has answered 0x9c, and succeeds only on a
    // verify answer of 0x5A. Any other verify answer is retried, three attempts in all, and the
    // last answer picks the text: 0x33 gives the verify error, anything else the unknown error,
    // whose log line and box differ in wording. A program answer other than 0xA5, or a failed
    // transfer, ends the run at once. Bar advances run 3, 2, then 2, 2, 2, 4 per attempt.
    return {
        {.name = "FirstAttemptSucceeds", .script = {}, .lines = {Entered, Written, Verified}, .boxes = {},
         .added = {1, 0, 1}, .steps = {3, 2, 2, 2, 2, 4}, .programCodes = 1, .verifyCodes = 1},
        {.name = "EnterIspFails", .script = {.fail = {{"EnterIsp", {1}}}},
         .lines = {"Error!!! JMP ISP STATUS ERROR!!!"}, .boxes = {"Error!!! JMP ISP STATUS ERROR!!!"},
         .added = {0, 0, 0}, .steps = {3}, .programCodes = 0, .verifyCodes = 0},
        {.name = "FirstStatusReadFails", .script = {.fail = {{"GetIspStatus", {1}}}},
         .lines = {"Error!!! GET ISP STATUS ERROR!!!"}, .boxes = {"Error!!! GET ISP STATUS ERROR!!!"},
         .added = {0, 0, 0}, .steps = {3}, .programCodes = 0, .verifyCodes = 0},
        {.name = "LoaderAnswers00AfterSwitch", .script = {.status = {{"EnterIsp", {0x00}}}}, .lines = {notEntered},
         .boxes = {notEntered}, .added = {0, 0, 0}, .steps = {3}, .programCodes = 0, .verifyCodes = 0},
        {.name = "ProgramCodeFails", .script = {.fail = {{"ProgramCode", {1}}}},
         .lines = {Entered, "Error!!! ISP TRANSFER DATA ERROR WHEN PROGRAMING CODE!!!"},
         .boxes = {"Error!!! ISP TRANSFER DATA ERROR WHEN PROGRAMING CODE!!!"}, .added = {1, 1, 0}, .steps = {3, 2},
         .programCodes = 1, .verifyCodes = 0},
        {.name = "StatusReadAfterProgramFails", .script = {.fail = {{"GetIspStatus", {2}}}},
         .lines = {Entered, "Error!!! GET ISP STATUS ERROR WHEN PROGRAMING CODE!!!"},
         .boxes = {"Error!!! GET ISP STATUS ERROR WHEN PROGRAMING CODE!!!"}, .added = {1, 1, 0}, .steps = {3, 2, 2},
         .programCodes = 1, .verifyCodes = 0},
        {.name = "ProgramAnswerOtherThanA5", .script = {.status = {{"ProgramCode", {0x33}}}},
         .lines = {Entered, "ERROR!!! JMP ISP reponse status  != 0xA5 !!!"},
         .boxes = {"ERROR!!! JMP ISP reponse status  != 0xA5 !!!"}, .added = {1, 1, 0}, .steps = {3, 2, 2, 2},
         .programCodes = 1, .verifyCodes = 0},
        {.name = "VerifyCodeFails", .script = {.fail = {{"VerifyCode", {1}}}},
         .lines = {Entered, Written, "ERROR!!! ISP VERIFY Transfer Data Error!!!"},
         .boxes = {"ERROR!!! ISP VERIFY Transfer Data Error!!!"}, .added = {1, 1, 0}, .steps = {3, 2, 2, 2, 2},
         .programCodes = 1, .verifyCodes = 1},
        {.name = "StatusReadAfterVerifyFails", .script = {.fail = {{"GetIspStatus", {3}}}},
         .lines = {Entered, Written, "ERROR!!! GET ISP STATUS ERROR WHEN SEND DATA VERIFY!!!"},
         .boxes = {"ERROR!!! GET ISP STATUS ERROR WHEN SEND DATA VERIFY!!!"}, .added = {1, 1, 0},
         .steps = {3, 2, 2, 2, 2, 4}, .programCodes = 1, .verifyCodes = 1},
        {.name = "MismatchThenMatch", .script = {.status = {{"VerifyCode", {0x33, 0x5A}}}},
         .lines = {Entered, Written, Retry1, Written, Verified}, .boxes = {}, .added = {1, 0, 1},
         .steps = {3, 2, 2, 2, 2, 4, 2, 2, 2, 4}, .programCodes = 2, .verifyCodes = 2},
        {.name = "MismatchThreeTimes", .script = {.status = {{"VerifyCode", {0x33, 0x33, 0x33}}}},
         .lines = {Entered, Written, Retry1, Written, Retry2, Written, "Error!!! ISP Data Verify Error, Program Fail!!!"},
         .boxes = {"Error!!! ISP Data Verify Error, Program Fail!!!"}, .added = {1, 1, 0},
         .steps = {3, 2, 2, 2, 2, 4, 2, 2, 2, 4, 2, 2, 2, 4}, .programCodes = 3, .verifyCodes = 3},
        {.name = "UnknownAnswerThreeTimes", .script = {.status = {{"VerifyCode", {0x77, 0x77, 0x77}}}},
         .lines = {Entered, Written, Retry1, Written, Retry2, Written, "Error! ISP status != 0x5A or 0x33 !, Unknow Error Happen!!!"},
         .boxes = {"Error!!! ISP reponse status  != 0x5A or 0x33 !!!, Unknow Error Happen!!!"}, .added = {1, 1, 0},
         .steps = {3, 2, 2, 2, 2, 4, 2, 2, 2, 4, 2, 2, 2, 4}, .programCodes = 3, .verifyCodes = 3},
        // The last answer decides the text, not the first.
        {.name = "MismatchTwiceThenUnknown", .script = {.status = {{"VerifyCode", {0x33, 0x33, 0x00}}}},
         .lines = {Entered, Written, Retry1, Written, Retry2, Written, "Error! ISP status != 0x5A or 0x33 !, Unknow Error Happen!!!"},
         .boxes = {"Error!!! ISP reponse status  != 0x5A or 0x33 !!!, Unknow Error Happen!!!"}, .added = {1, 1, 0},
         .steps = {3, 2, 2, 2, 2, 4, 2, 2, 2, 4, 2, 2, 2, 4}, .programCodes = 3, .verifyCodes = 3},
        // A failed transfer ends the run in any attempt, without a further retry.
        {.name = "ProgramCodeFailsOnRetry",
         .script = {.fail = {{"ProgramCode", {2}}}, .status = {{"VerifyCode", {0x33}}}},
         .lines = {Entered, Written, Retry1, "Error!!! ISP TRANSFER DATA ERROR WHEN PROGRAMING CODE!!!"},
         .boxes = {"Error!!! ISP TRANSFER DATA ERROR WHEN PROGRAMING CODE!!!"}, .added = {1, 1, 0},
         .steps = {3, 2, 2, 2, 2, 4}, .programCodes = 2, .verifyCodes = 1},
    };
}

class ProgramFirmwareCases : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(ProgramFirmwareCases, ReportsCountsAndReleasesOnce) {
    const ProgramCase& c = GetParam();
    // An NtPassThrough transport answering from the row's script; the counter checks below add
    // each row's amounts to the starting 5, 2 and 3.
    SequenceRig rig(device::TransportKind::NtPassThrough, c.script);
    auto context = rig.Context();

    const bool succeeded = update::ProgramFirmware(context, 1000);

    EXPECT_EQ(rig.log.text, rig.LogWith(c.lines));
    EXPECT_EQ(rig.ui.BoxTexts(), c.boxes);
    // Every box, whatever its text, is an error box with the same caption, and none is shown over
    // a visible window.
    for (const auto& box : rig.ui.boxes) {
        EXPECT_EQ(box.kind, ui::BoxKind::Error);
        EXPECT_EQ(box.caption, "Message Dialog");
    }
    EXPECT_EQ(rig.ui.boxesOverVisibleWindow, 0);
    EXPECT_EQ(rig.update.counters.total, 5 + c.added.total);
    EXPECT_EQ(rig.update.counters.error, 2 + c.added.error);
    EXPECT_EQ(rig.update.counters.success, 3 + c.added.success);
    // Success is reported exactly when the run added one success.
    EXPECT_EQ(succeeded, c.added.success == 1);
    EXPECT_EQ(rig.ui.steps, c.steps);
    EXPECT_EQ(rig.Count("ProgramCode"), c.programCodes);
    EXPECT_EQ(rig.Count("VerifyCode"), c.verifyCodes);
    // The switch into the loader is sent once per run, even when the transfer is retried.
    EXPECT_EQ(rig.Count("EnterIsp"), 1);

    // The window: opened once in the run's order, hidden at the end.
    ASSERT_GE(rig.ui.statusOps.size(), 6u);
    // The bar range of 0 to 15 equals the advances of one clean attempt (3 + 2 + 2 + 2 + 2 + 4);
    // each retry adds 10 more beyond it.
    EXPECT_EQ(std::vector<std::string>(rig.ui.statusOps.begin(), rig.ui.statusOps.begin() + 5),
              (std::vector<std::string>{"create", "range 0 15", "show", "label     ISP status : ", "text "}));
    // hide is the last status operation on every path, failures included.
    EXPECT_EQ(rig.ui.statusOps.back(), "hide");
    EXPECT_EQ(rig.ui.statusCreated, 1);
    EXPECT_FALSE(rig.ui.statusVisible);

    // Released exactly once, after the last command.
    EXPECT_EQ(rig.Count("EndRun"), 1);
    EXPECT_EQ(rig.events.back(), "EndRun");
}

INSTANTIATE_TEST_SUITE_P(Rows, ProgramFirmwareCases, ::testing::ValuesIn(ProgramCases()),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(ProgramFirmware, RunThatCannotStartShowsNothingAndCountsNothing) {
    SequenceRig rig(device::TransportKind::NtPassThrough, {.beginRunFails = true});
    auto context = rig.Context();

    EXPECT_FALSE(update::ProgramFirmware(context, 1000));

    EXPECT_EQ(rig.log.text, rig.LogWith({"ERROR: Access Disk Drive Failed!!!"}));
    EXPECT_EQ(rig.events, std::vector<std::string>{"BeginRun"}); // no command, no release
    EXPECT_EQ(rig.ui.statusCreated, 0);
    EXPECT_TRUE(rig.ui.boxes.empty());
    EXPECT_EQ(rig.update.counters.total, 5u);
    EXPECT_EQ(rig.update.counters.error, 2u);
    EXPECT_EQ(rig.update.counters.success, 3u);
}

// With no script the first attempt succeeds, leaving the bar at the top of its 0 to 15 range.
TEST(ProgramFirmware, OneAttemptFillsTheBarAndKeepsTheLastLineOutOfTheWindow) {
    SequenceRig rig;
    auto context = rig.Context();
    ASSERT_TRUE(update::ProgramFirmware(context, 1000));
    EXPECT_EQ(rig.ui.bar.position, 15);
    // The window shows the log up to the write line; the verify line reaches only the log.
    EXPECT_EQ(rig.ui.statusText, rig.LogWith({Entered, Written}));
}

TEST(ProgramFirmware, WaitsForTheLoaderAndRetriesTheTransferWithTheImage) {
    SequenceRig rig(device::TransportKind::NtPassThrough, {.status = {{"VerifyCode", {0x33}}}});
    auto context = rig.Context();
    ASSERT_TRUE(update::ProgramFirmware(context, 1000));
    EXPECT_EQ(rig.events, (std::vector<std::string>{
                              "BeginRun", "EnterIsp", "Sleep 100", "GetIspStatus",
                              "ProgramCode 1000 1024", "GetIspStatus",
                              "VerifyCode 1000 1024", "GetIspStatus",
                              // the retry goes straight back to the transfer: no new switch, no wait
                              "ProgramCode 1000 1024", "GetIspStatus",
                              "VerifyCode 1000 1024", "GetIspStatus", "EndRun"}));
    // The transfer reads straight from the update state's ROM image buffer rather than from a
    // separate buffer.
    EXPECT_EQ(rig.transport.transferredFrom, rig.update.romImage.bytes.data());
}

// An answer of 0x05 is not 0x9c, so the run stops after the switch with this one box.
TEST(ProgramFirmware, StatusBytesAreWrittenInLowercaseHexWithoutLeadingZeros) {
    SequenceRig rig(device::TransportKind::NtPassThrough, {.status = {{"EnterIsp", {0x05}}}});
    auto context = rig.Context();
    update::ProgramFirmware(context, 1000);
    ASSERT_EQ(rig.ui.boxes.size(), 1u);
    EXPECT_EQ(rig.ui.boxes[0].text,
              "Error!!! DEBUG : JMP ISP reponse status : 5\nError!!! JMP ISP reponse status  != 0x9c !!!");
}

// One UpdateState, log, UI and event list are shared by all table scripts, so the counters carry
// over between runs, and after each run total must still equal error plus success.
TEST(ProgramFirmware, CountersStayBalancedOverManyRuns) {
    std::vector<std::string> events;
    ui::UpdateLog log;
    SequenceUi ui;
    SleepRecordingPlatform platform(events);
    update::UpdateState update;
    for (const auto& c : ProgramCases()) {
        ScriptedTransport transport(device::TransportKind::NtPassThrough, c.script, events, log);
        update::SequenceContext context{transport, platform, ui, log, update};
        update::ProgramFirmware(context, 1000);
        EXPECT_EQ(update.counters.total, update.counters.error + update.counters.success) << c.name;
    }
    // Of the table rows only FirstAttemptSucceeds and MismatchThenMatch succeed, giving 2.
    EXPECT_EQ(update.counters.success, 2u);
}

// Lengths 0 and 65537 are refused before BeginRun, leaving no event and no count.
TEST(ProgramFirmware, RefusesLengthsTheImageBufferCannotHold) {
    for (uint32_t length : {0u, 65537u}) {
        SequenceRig rig;
        auto context = rig.Context();
        EXPECT_FALSE(update::ProgramFirmware(context, length)) << length;
        EXPECT_TRUE(rig.events.empty()) << length;
        EXPECT_EQ(rig.update.counters.total, 5u);
    }
}

} // namespace
} // namespace kestrel::testing
