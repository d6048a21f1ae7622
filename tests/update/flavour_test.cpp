/*
 * Checks how the programming and verify sequences adapt to each transport kind, using a scripted
 * rig that records events, progress steps and status operations. TransferLength is checked on its
 * own first. One parameter table then gives, for each transport, the lengths handed to ProgramCode
 * and VerifyCode, the progress steps, the status text at the start and the sleeps. Log text and
 * counters are expected to match on every transport, and the verify run differs only in its
 * lengths.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/update/ScriptedTransport.h"
#include "update/IspSequences.h"

namespace kestrel::testing {
namespace {

using device::TransportKind;

// Lengths round up to the next multiple of 512 (513 to 1024, 65025 to 65536); a length already on
// a block edge stays as it is, up to the full 65536.
TEST(TransferLength, RoundsUpToWholeBlocksAndSendsAFullImageWhole) {
    const struct {
        uint32_t imageLength, transferLength;
    } rows[] = {{1, 512}, {300, 512}, {512, 512}, {513, 1024}, {1000, 1024}, {65024, 65024}, {65025, 65536},
                {65535, 65536}, {65536, 65536}};
    for (const auto& row : rows) EXPECT_EQ(update::TransferLength(row.imageLength), row.transferLength) << row.imageLength;
}

// One successful programming and verify run on each transport, with a 1000-byte image.
struct FlavourCase {
    TransportKind kind;
    const char* name;
    std::string transfer;       // the transfer event: lengths handed over
    // Progress-bar steps of the program run, in order, as the rig's UI records them.
    std::vector<int> programSteps;
    std::string programTextAtStart; // "" or the log
    // The Sleep events of the program run, in order.
    std::vector<std::string> programSleeps;
};

// Lets gtest print a case by its name.
void PrintTo(const FlavourCase& c, std::ostream* os) { *os << c.name; }

// Expected in the fifth status operation whenever a run shows the existing log rather than an
// empty text; the verify run does this on every transport.
const std::string EarlierLog = "\nearlier line";

std::vector<FlavourCase> FlavourCases() {
    // NtPassThrough, PortDriver20 and Aspi hand over 1024 bytes for a 1000-byte image, while
    // SelfDriver and PortDriver hand over the image length itself.
    return {
        {.kind = TransportKind::NtPassThrough, .name = "NtPassThrough", .transfer = " 1000 1024",
         .programSteps = {3, 2, 2, 2, 2, 4}, .programTextAtStart = "", .programSleeps = {"Sleep 100"}},
        {.kind = TransportKind::SelfDriver, .name = "SelfDriver", .transfer = " 1000 1000",
         .programSteps = {3, 2, 1, 2, 3, 1}, .programTextAtStart = "", .programSleeps = {"Sleep 100"}},
        {.kind = TransportKind::PortDriver, .name = "PortDriver", .transfer = " 1000 1000",
         .programSteps = {1, 1, 1, 1, 1, 1}, .programTextAtStart = EarlierLog, .programSleeps = {"Sleep 100"}},
        {.kind = TransportKind::PortDriver20, .name = "PortDriver20", .transfer = " 1000 1024",
         .programSteps = {1, 1, 1, 1, 1, 1}, .programTextAtStart = EarlierLog, .programSleeps = {"Sleep 100"}},
        // ASPI does not move the bar around ProgramCode.
        {.kind = TransportKind::Aspi, .name = "Aspi", .transfer = " 1000 1024", .programSteps = {3, 2, 1},
         .programTextAtStart = "", .programSleeps = {"Sleep 100", "Sleep 3000"}},
    };
}

class Flavours : public ::testing::TestWithParam<FlavourCase> {};

// rfind from position 0 can only match at the start, so this keeps the events that begin with
// Sleep.
std::vector<std::string> Sleeps(const std::vector<std::string>& events) {
    std::vector<std::string> out;
    for (const auto& e : events)
        if (e.rfind("Sleep", 0) == 0) out.push_back(e);
    return out;
}

TEST_P(Flavours, ProgramRunUsesTheTransportsLengthsBarAndWait) {
    const FlavourCase& c = GetParam();
    SequenceRig rig(c.kind);
    auto context = rig.Context();
    // One program run on a 1000-byte image.
    ASSERT_TRUE(update::ProgramFirmware(context, 1000));

    EXPECT_EQ(rig.Count("ProgramCode" + c.transfer), 1);
    EXPECT_EQ(rig.Count("VerifyCode" + c.transfer), 1);
    // The transport is handed a pointer into the image buffer itself.
    EXPECT_EQ(rig.transport.transferredFrom, rig.update.romImage.bytes.data());
    EXPECT_EQ(rig.ui.steps, c.programSteps);
    EXPECT_EQ(rig.ui.statusOps[4], "text " + c.programTextAtStart);
    EXPECT_EQ(Sleeps(rig.events), c.programSleeps);
    // Texts and counters do not depend on the transport.
    EXPECT_EQ(rig.log.text, rig.LogWith({"SUCCESS! ISP STATUS:9c [Firmware jump into ISP now]",
                                         "SUCCESS! ISP STATUS:a5 [Write Data sucessfull]",
                                         "SUCCESS! ISP STATUS:5a [Verify Data sucessfull]"}));
    EXPECT_EQ(rig.update.counters.success, 4u);
    EXPECT_EQ(rig.Count("EndRun"), 1);
}

// Only on ASPI does the Sleep 3000 event sit right after the status read that follows the write
// and right before VerifyCode.
TEST(AspiFlavour, WaitsAfterTheWriteLineBeforeVerifyCode) {
    SequenceRig rig(TransportKind::Aspi);
    auto context = rig.Context();
    ASSERT_TRUE(update::ProgramFirmware(context, 1000));
    auto wait = std::find(rig.events.begin(), rig.events.end(), "Sleep 3000");
    ASSERT_NE(wait, rig.events.end());
    EXPECT_EQ(*(wait - 1), "GetIspStatus");
    EXPECT_EQ(*(wait + 1), "VerifyCode 1000 1024");
}

// Verify makes three steps of 5 and shows the earlier log, whatever the transport.
TEST_P(Flavours, VerifyRunIsTheSameOnEveryTransportExceptLengths) {
    const FlavourCase& c = GetParam();
    SequenceRig rig(c.kind);
    auto context = rig.Context();
    ASSERT_TRUE(update::VerifyFirmware(context, 1000));

    EXPECT_EQ(rig.Count("VerifyCode" + c.transfer), 1);
    EXPECT_EQ(rig.ui.steps, (std::vector<int>{5, 5, 5}));
    EXPECT_EQ(rig.ui.statusOps[4], "text " + EarlierLog);
    EXPECT_EQ(Sleeps(rig.events), std::vector<std::string>{"Sleep 100"});
}

// At 65536 bytes, the largest image, both commands carry the full length with no rounding.
TEST_P(Flavours, FullImageIsSentWhole) {
    const FlavourCase& c = GetParam();
    SequenceRig rig(c.kind);
    auto context = rig.Context();
    ASSERT_TRUE(update::ProgramFirmware(context, 65536));
    EXPECT_EQ(rig.Count("ProgramCode 65536 65536"), 1);
    EXPECT_EQ(rig.Count("VerifyCode 65536 65536"), 1);
}

// Each instance is named after its transport.
INSTANTIATE_TEST_SUITE_P(Transports, Flavours, ::testing::ValuesIn(FlavourCases()),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace kestrel::testing
