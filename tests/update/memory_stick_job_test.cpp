/*
 * Runs MemoryStickJob once per row of a case table against an emulated Windows 98 session with one
 * card reader, then checks everything the job leaves behind. Each MsCase gives the mode (0
 * programs, 1 verifies), the reader's revisions, injected faults and the image size. It also gives
 * the expected log lines, boxes, bar total, switch count and final flash contents. The port driver
 * is opened and the trace cleared before the JobContext is built, so the trace counts afterwards
 * see only what the job does.
 */
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/EmulatedSession.h"
#include "tests/support/NothingLeftOpen.h"
#include "tests/support/RecordingUi.h"
#include "tests/support/TempDir.h"
#include "tests/support/TraceLines.h"
#include "update/MemoryStickJob.h"

namespace kestrel::update {
namespace {

using nlohmann::json;

// The expected log is compared character for character, so the 56-character rule and the spacing
// inside both heads must match exactly.
const std::string Separator(56, '=');
const std::string ProgramHead = Separator + "\n==  MS Internal System Program Ver1.10                ==\n" + Separator +
                                "\n==  ROMCODE = MS.BIN || VxD DRIVER = QMDKPDRV.PDR \n" + Separator;
const std::string VerifyHead = Separator + "\n==  MS Romcode Verify Program  Ver1.10                ==\n" + Separator +
                               "\n==  ROMCODE = MS.BIN || VxD DRIVER = QMDKPDRV.PDR \n" + Separator;

// One table row; omitted fields keep these defaults, so a row states only what differs from a
// clean run on a 32768-byte image.
struct MsCase {
    const char* name;
    int mode;
    std::string msRevision = "verM1.3a";
    std::string loaderRevision = "verL1.0a";
    // An empty object injects nothing; the rows give either "status" with a list of answers per
    // command or "fail" with a list of numbers per command.
    json faults = json::object();
    // The rows expect 32768 bytes to be accepted and 32769 to be refused before any port request.
    size_t imageSize = 32768;
    bool flashHoldsImage = false; // before the job: for a verify that matches
    std::vector<std::string> lines = {}; // W after the head (every line with its line feed)
    std::vector<std::string> boxes = {};
    bool succeeded = false;
    int switches = 0;          // EnterMsIsp requests that reached the driver
    int bar = 0;
    bool flashHoldsImageAfter = false;
};

// Lets gtest print a parameter by its row name instead of a byte dump of the struct.
void PrintTo(const MsCase& c, std::ostream* os) { *os << c.name; }

const std::string Entered = "SUCCESS! MS ISP STATUS:9c [F/W jump into MS ISP now]";
const std::string Loader = "MS 4K_ISPCode  Revision :verL1.0a";
const std::string Written = "SUCCESS! ISP STATUS:a5 [Write Data sucessfull]";
const std::string Matched = "SUCCESS! ISP STATUS:a5 [Verify Data sucessfull]";
const std::string Back = "SUCCESS! MS STATUS:9c [F/W jump into MS 32K now]";
const std::string Debug33 = "Error!!! DEBUG : MS ISP reponse status : 33\nError!!! JMP MS ISP reponse status  != 0xA5 !!!";
const std::string Retry1 = "Warning! Retry program the Firmware : 1st Time!!!";
const std::string Retry2 = "Warning! Retry program the Firmware : 2st Time!!!";
// Program mode writes this prefix before the main revision; verify mode writes "MS 32K Revision :"
// instead, as the rows show.
const std::string Before = "MS 32K Revision[before ISP]:";

std::vector<MsCase> Cases() {
    // Builds faults that give ProgramCode the listed answers in turn, e.g. two "0x33" for
    // TwoRejectionsThenAccepted.
    auto status = [](std::vector<std::string> s) { return json{{"status", {{"ProgramCode", s}}}}; };
    // Rows on main code verM1.3a with a versioned loader switch twice, into the loader and back.
    // Old main code verM1.2a, or a loader without a version, switches once and logs no return
    // line. After three rejections the job still switches back and the flash holds the image, yet
    // the job fails. Errors before any transfer leave the bar total at 1.
    return {
        {.name = "ProgramsA32KiBImage", .mode = 0,
         .lines = {Before + "verM1.3a", Entered, Loader, Written, Back}, .succeeded = true, .switches = 2, .bar = 10,
         .flashHoldsImageAfter = true},
        {.name = "RefusesA32769ByteImageBeforeAnyCommand", .mode = 0, .imageSize = 32769,
         .lines = {"Error!!! File too large !!!, 32769"}, .boxes = {"Error!!! File too large !!!, 32769"},
         .bar = 1},
        {.name = "VerifiesANewMainCode", .mode = 1, .flashHoldsImage = true,
         .lines = {"MS 32K Revision :verM1.3a", Entered, Loader, Matched, Back}, .succeeded = true, .switches = 2,
         .bar = 10, .flashHoldsImageAfter = true},
        {.name = "OldMainCodeProgramsOnceAndStaysInTheLoader", .mode = 0, .msRevision = "verM1.2a",
         .lines = {Before + "verM1.2a", Entered, Loader, Written}, .succeeded = true, .switches = 1, .bar = 10,
         .flashHoldsImageAfter = true},
        {.name = "OldMainCodeCannotVerify", .mode = 1, .msRevision = "verM1.2a",
         .lines = {"MS 32K Revision :verM1.2a", "ERROR: Device Not Support Verify Cammand!! "},
         .boxes = {"ERROR: Device Not Support Verify Cammand!! "}, .bar = 1},
        {.name = "LoaderWithoutVersionVerifiesOnce", .mode = 1, .loaderRevision = "L1.0a", .flashHoldsImage = true,
         .lines = {"MS 32K Revision :verM1.3a", Entered,
                   "MS 4K_ISPCode  Revision :Not Support Get Version!!!\n"
                   "Warning: Device must remove from PC, then connect again.",
                   Matched},
         .succeeded = true, .switches = 1, .bar = 10, .flashHoldsImageAfter = true},
        {.name = "LoaderWithoutVersionProgramsOnce", .mode = 0, .loaderRevision = "1.0a",
         .lines = {Before + "verM1.3a", Entered, "MS 4K_ISPCode  Revision :Not Support Get Version.", Written},
         .succeeded = true, .switches = 1, .bar = 10, .flashHoldsImageAfter = true},
        {.name = "TwoRejectionsThenAccepted", .mode = 0, .faults = status({"0x33", "0x33"}),
         .lines = {Before + "verM1.3a", Entered, Loader, Debug33, Retry1, Debug33, Retry2, Written, Back},
         .succeeded = true, .switches = 2, .bar = 22, .flashHoldsImageAfter = true},
        {.name = "ThreeRejectionsStillSwitchBack", .mode = 0, .faults = status({"0x33", "0x33", "0x33"}),
         .lines = {Before + "verM1.3a", Entered, Loader, Debug33, Retry1, Debug33, Retry2, Debug33, Back},
         .boxes = {"Error!!! MS ISP OR Verify Fail!!!"}, .switches = 2, .bar = 24, .flashHoldsImageAfter = true},
        {.name = "FirstSwitchFails", .mode = 0, .faults = json{{"fail", {{"EnterMsIsp", {1}}}}},
         .lines = {Before + "verM1.3a", "Error!!! JMP MS ISP STATUS ERROR!!!"},
         .boxes = {"Write data Error\n", "Error!!! JMP MS ISP STATUS ERROR!!!"}, .bar = 1},
        {.name = "SwitchBackFails", .mode = 0, .faults = json{{"fail", {{"EnterMsIsp", {2}}}}},
         .lines = {Before + "verM1.3a", Entered, Loader, Written, "Error!!! JMP MS 32K STATUS ERROR!!!"},
         .boxes = {"Write data Error\n", "Error!!! JMP MS ISP STATUS ERROR!!!"}, .switches = 1, .bar = 10,
         .flashHoldsImageAfter = true},
        {.name = "TransferFails", .mode = 1, .faults = json{{"fail", {{"VerifyCode", {1}}}}},
         .lines = {"MS 32K Revision :verM1.3a", Entered, Loader, "Error!!! ISP TRANSFER DATA ERROR WHEN Verify CODE!!!"},
         .boxes = {"Error!!! ISP TRANSFER DATA ERROR WHEN Verify CODE!!!"}, .switches = 1, .bar = 6},
        {.name = "LoaderNotEntered", .mode = 0, .faults = json{{"status", {{"EnterMsIsp", {"0x12"}}}}},
         .lines = {Before + "verM1.3a",
                   "Error!!! DEBUG : JMP MS ISP reponse status : 12\nError!!! JMP MS ISP reponse status  != 0x9c !!!"},
         .boxes = {"Error!!! DEBUG : JMP MS ISP reponse status : 12\nError!!! JMP MS ISP reponse status  != 0x9c !!!"},
         .switches = 1, .bar = 1},
    };
}

class MemoryStick : public ::testing::TestWithParam<MsCase> {};

TEST_P(MemoryStick, ReportsEveryStepAndLeavesTheCountersAlone) {
    const MsCase& c = GetParam();
    testing::TempDir dir;
    std::vector<uint8_t> image(c.imageSize);
    // Bytes follow i*13+5 modulo 256 (5, 18, 31, ...), so a shifted or truncated copy in the
    // emulated flash fails the final comparison.
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 13 + 5);
    dir.WriteBytes("MS.BIN", image);
    json reader{{"slots", {"E"}}, {"msRevision", c.msRevision}, {"msLoaderRevision", c.loaderRevision},
                {"faults", c.faults}};
    // Verify rows that should match start with the image already in the reader's memory-stick
    // flash.
    if (c.flashHoldsImage) {
        dir.WriteBytes("ms-flash.bin", image);
        reader["msFlash"] = "ms-flash.bin";
    }
    testing::EmulatedSession session(json{{"os", "win98"}, {"drivers", {"QMDKPDRV.PDR"}}, {"readers", {reader}}},
                                     testing::Line::PortDriver, dir.Path());
    const auto& ui = session.ui;
    auto& platform = session.platform;
    info::UpdateData data;
    std::strcpy(data.msRomCodeFile.data(), "MS.BIN");
    UpdateState update;
    // Non-zero counters (5, 2, 3) let the asserts below show that the job neither changes nor
    // resets them.
    update.counters = {5, 2, 3};
    ASSERT_TRUE(session.OpenPortDriver()); // as WIN9xISP does
    // Clearing after the open keeps the driver-opening requests out of the counts below; the
    // single close they expect is recorded after this point.
    session.ClearTrace();
    JobContext context{dir.Path(), session.transports, session.device, data, platform, session.ui, session.log, update};

    EXPECT_EQ(MemoryStickJob(context, c.mode), c.succeeded);

    // The expected log is the mode's head, then each row line after a line feed, with nothing
    // trailing.
    std::string expected = c.mode == 1 ? VerifyHead : ProgramHead;
    for (const auto& line : c.lines) expected += "\n" + line;
    EXPECT_EQ(session.log.text, expected);
    EXPECT_EQ(ui.BoxTexts(), c.boxes);
    // Only "Write data Error\n" boxes are plain. That box and the final verdict box have
    // overStatus set, while every other box is an error box without it.
    for (size_t i = 0; i < ui.boxes.size(); ++i) {
        const bool fromTheSwitch = ui.boxes[i].text == "Write data Error\n";
        const bool verdict = ui.boxes[i].text == "Error!!! MS ISP OR Verify Fail!!!";
        EXPECT_EQ(ui.boxes[i].overStatus, fromTheSwitch || verdict) << ui.boxes[i].text;
        EXPECT_EQ(ui.boxes[i].kind, fromTheSwitch ? ui::BoxKind::Plain : ui::BoxKind::Error) << ui.boxes[i].text;
    }
    EXPECT_FALSE(ui.statusVisible);
    EXPECT_EQ(ui.StepTotal(), c.bar);
    EXPECT_EQ(update.counters.total, 5u);
    EXPECT_EQ(update.counters.error, 2u);
    EXPECT_EQ(update.counters.success, 3u);

    // A port request is a trace line with via "port"; a switch is one with function 32 that
    // succeeded.
    int switches = 0, closes = 0, requests = 0;
    for (const auto& j : testing::JsonLines(session.trace.str())) {
        if (j["via"] == "port") ++requests;
        if (j["via"] == "port" && j["function"] == 32 && j["ok"] == true) ++switches;
        if (j["via"] == "close") ++closes;
    }
    EXPECT_EQ(switches, c.switches);
    EXPECT_EQ(closes, 1) << "the port handle is closed exactly once";
    testing::ExpectNothingLeftOpen(platform);
    // An oversize image is refused before a single port request.
    if (c.imageSize > 32768) {
        EXPECT_EQ(requests, 0);
    }
    // Any row that switches records exactly one sleep of 100, taken after the first switch; the
    // switch back adds none.
    if (c.switches > 0) {
        EXPECT_EQ(platform.Sleeps(), std::vector<uint32_t>{100}) << "after the first switch only";
    }

    const auto& flash = platform.GetMachine().Readers()[0].MsFlash();
    // The flash holds the image when it is at least as long and begins with exactly the same
    // bytes.
    const bool holds = c.imageSize <= flash.size() && std::equal(image.begin(), image.end(), flash.begin());
    EXPECT_EQ(holds, c.flashHoldsImageAfter);
    EXPECT_EQ(platform.GetMachine().Readers()[0].Flash()[0], 0xFF) << "the main firmware is untouched";
}

INSTANTIATE_TEST_SUITE_P(Cases, MemoryStick, ::testing::ValuesIn(Cases()),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace kestrel::update
