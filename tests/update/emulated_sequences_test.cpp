/*
 * Tests run the firmware programming and verify sequences against an emulated PC with one reader,
 * on each transport line the device layer supports. EmulatedReader builds the session, discovers
 * the reader, then empties the trace and seeds the log so that each assertion sees only what a run
 * did. Program and Verify reopen the port driver and pass a SequenceContext over the active
 * transport, platform, UI, log and shared update state to update::ProgramFirmware or
 * update::VerifyFirmware. Table rows inject faults into the emulated reader and state the report
 * lines, message boxes, counter changes and transfer counts expected, and OnTheLinesTheyApplyTo
 * repeats each row over every line it does not exclude. Standalone tests check bar positions,
 * sleeps, command bytes, padding and digests of the data sent, and that no handle stays open.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "platform/Sha256.h"
#include "tests/support/EmulatedLines.h"
#include "tests/support/EmulatedSession.h"
#include "tests/support/NothingLeftOpen.h"
#include "tests/support/RecordingUi.h"
#include "tests/support/TraceLines.h"
#include "update/IspSequences.h"

namespace kestrel::testing {
namespace {

using nlohmann::json;

// One emulated PC with one reader on E: and F:, discovered by the device layer as the window
// discovers it, and the update state a programming or verify run works on. The trace and the
// report start after discovery.
struct EmulatedReader : EmulatedSession {
    // Builds the emulated machine from JSON: the OS chosen by OsOf for the line, one ASPI adapter,
    // and one reader with slots E and F carrying the row's faults. Opening the port driver and
    // discovering must both succeed, so a row whose faults broke discovery fails here rather than
    // in the run.
    explicit EmulatedReader(const json& faults = json::object(), Line onLine = Line::PassThrough)
        : EmulatedSession(json{{"os", OsOf(onLine)},
                               {"aspi", {{"adapters", 1}}},
                               {"readers", json::array({json{{"slots", {"E", "F"}}, {"faults", faults}}})}},
                          onLine) {
        EXPECT_TRUE(OpenPortDriver());
        EXPECT_EQ(Discover(), device::DiscoveryResult::Found);
        // Discovery traffic is dropped, so Requests and Transfers count only what a run sends.
        ClearTrace();
        // This seed must match the prefix LogWith builds; a run that replaced the log text instead
        // of appending to it fails every report check.
        log.text = "\nearlier line";
    }

    // The program (mode 0) or verify (mode 1) transfers the reader received, on any line.
    std::vector<json> Transfers(int mode) const {
        // On the pass-through line a transfer is exactly a request whose CDB starts with the
        // program or verify opcode, so a prefix search is enough.
        if (line == Line::PassThrough) return Requests(mode == 0 ? "06b1" : "06b2");
        std::vector<json> out;
        for (auto& j : testing::JsonLines(trace.str())) {
            const std::string via = j.value("via", "");
            // A trace line counts for the mode when it is a self-driver call with that control
            // code and mode field, a port call with function 22 whose address has the mode in its
            // low byte, or a port or ASPI request whose CDB starts with the mode's opcode; rfind
            // at position 0 is a starts-with test.
            const bool transfer =
                (via == "selfdriver" && j["code"] == 0x22200C && j["mode"] == mode) ||
                (via == "port" && j["function"] == 22 && (j["address"].get<uint32_t>() & 0xFF) == uint32_t(mode)) ||
                ((via == "port" || via == "aspi") && j.contains("cdb") &&
                 j["cdb"].get<std::string>().rfind(mode == 0 ? "06b1" : "06b2", 0) == 0);
            if (transfer) out.push_back(j);
        }
        return out;
    }

    // Puts an image of length bytes into the image buffer, leaving the rest as it is.
    void LoadImage(uint32_t length, uint8_t seed) {
        // Byte i is seed + 7*i truncated to 8 bits, so seed 0x21 gives 0x21, 0x28, 0x2F and so on.
        // Bytes from length onward keep whatever a longer image left there, which the padding
        // tests depend on. Nothing checks length against the buffer size.
        for (uint32_t i = 0; i < length; ++i) update.romImage.bytes[i] = static_cast<uint8_t>(seed + i * 7);
        update.romImage.length = static_cast<int32_t>(length);
    }
    bool Program(uint32_t length) {
        // Each run reopens the port driver, expecting success, so a second run in one test starts
        // the same way the first did.
        EXPECT_TRUE(OpenPortDriver());
        auto context = Context();
        return update::ProgramFirmware(context, length);
    }
    bool Verify(uint32_t length) {
        EXPECT_TRUE(OpenPortDriver());
        auto context = Context();
        return update::VerifyFirmware(context, length);
    }
    // Built fresh for each run from whichever transport is active at that moment; Active() must
    // not be empty here.
    update::SequenceContext Context() { return {*transports.Active(), platform, ui, log, update}; }

    bool FlashHoldsImage(uint32_t length) {
        // Compares the first length bytes of the first emulated reader's flash with the image
        // buffer; the flash must hold at least length bytes.
        const auto& flash = platform.GetMachine().Readers()[0].Flash();
        return std::equal(flash.begin(), flash.begin() + length, update.romImage.bytes.begin());
    }
    std::string LogWith(const std::vector<std::string>& lines) const {
        std::string text = "\nearlier line";
        // For example, {"A", "B"} gives "\nearlier line\nA\nB"; an entry may itself hold a
        // newline, as the LoaderAnswers rows do.
        for (const auto& added : lines) text += "\n" + added;
        return text;
    }

    // Image buffer and counters live across runs in one test, so a Verify after a Program sees the
    // same image.
    update::UpdateState update;
};

// Every row on every line it applies to.
template <class Case>
std::vector<std::tuple<Case, Line>> OnTheLinesTheyApplyTo(const std::vector<Case>& cases) {
    std::vector<std::tuple<Case, Line>> rows;
    for (const auto& c : cases) {
        for (Line line : AllLines) {
            // Each kept row is copied once per line, in row order and then in AllLines order; a
            // row that lists every line in notOn yields nothing.
            if (std::find(c.notOn.begin(), c.notOn.end(), line) == c.notOn.end()) rows.emplace_back(c, line);
        }
    }
    return rows;
}

// Opcode prefixes of the CDB hex strings in the trace, for the ISP switch, the program transfer
// and the verify transfer.
constexpr const char* EnterIspCdb = "06bf";
constexpr const char* ProgramCdb = "06b1";
constexpr const char* VerifyCdb = "06b2";

// Expected report lines are kept exactly as the sequences write them, spelling included, because
// the log is compared byte for byte.
const std::string Entered = "SUCCESS! ISP STATUS:9c [Firmware jump into ISP now]";
const std::string Written = "SUCCESS! ISP STATUS:a5 [Write Data sucessfull]";
const std::string Verified = "SUCCESS! ISP STATUS:5a [Verify Data sucessfull]";
const std::string Retry1 = "Warning! Retry program the Firmware : 1st Time!!!";
const std::string Retry2 = "Warning! Retry program the Firmware : 2st Time!!!";

// One program scenario. The counters start at 7, 3, 4, and total, error and success are the
// amounts each must grow by. Rows that fail before the switch into ISP succeeds add nothing; rows
// that fail after it add one to total and to error.
struct EmulatedProgramCase {
    const char* name;
    json faults = json::object();
    std::vector<std::string> lines; // the report after the earlier text
    std::vector<std::string> boxes = {};
    uint32_t total, error, success; // added to the counters
    size_t programCodes;            // ProgramCode transfers the reader received
    // Whether the first 1000 flash bytes equal the image afterwards; rows that fail only at a
    // later status read or verify still have the written flash.
    bool flashProgrammed;
    std::vector<Line> notOn = {};   // the lines the row does not apply to
};

// Lets gtest name a failing row by its name instead of dumping its bytes.
void PrintTo(const EmulatedProgramCase& c, std::ostream* os) { *os << c.name; }

std::vector<EmulatedProgramCase> EmulatedProgramCases() {
    const std::string transferError = "Error!!! ISP TRANSFER DATA ERROR WHEN PROGRAMING CODE!!!";
    const std::string unknownBox = "Error!!! ISP reponse status  != 0x5A or 0x33 !!!, Unknow Error Happen!!!";
    const std::string unknownLine = "Error! ISP status != 0x5A or 0x33 !, Unknow Error Happen!!!";
    // fail(command, n) fails the nth time the command is sent, so GetIspStatus with 1, 2 or 3 hits
    // the status read after the switch, after the write or after the verify. answers(command,
    // list) gives the status reported after each successive send of the command.
    auto fail = [](const char* command, int occurrence) { return json{{"fail", {{command, {occurrence}}}}}; };
    auto answers = [](const char* command, std::vector<std::string> s) { return json{{"status", {{command, s}}}}; };
    // For example, MismatchThreeTimes answers 0x33 to three verifies: each mismatch logs a retry
    // and programs again, so there are three ProgramCode transfers and two retry lines before the
    // final failure, and error grows by one.
    return {
        {.name = "Succeeds", .lines = {Entered, Written, Verified},
         .total = 1, .error = 0, .success = 1, .programCodes = 1, .flashProgrammed = true},
        // ASPI does not look at EnterIsp's completion status (EmulatedAspiRun covers that line).
        {.name = "EnterIspFails", .faults = fail("EnterIsp", 1), .lines = {"Error!!! JMP ISP STATUS ERROR!!!"},
         .boxes = {"Error!!! JMP ISP STATUS ERROR!!!"},
         .total = 0, .error = 0, .success = 0, .programCodes = 0, .flashProgrammed = false, .notOn = {Line::Aspi}},
        {.name = "FirstStatusReadFails", .faults = fail("GetIspStatus", 1),
         .lines = {"Error!!! GET ISP STATUS ERROR!!!"}, .boxes = {"Error!!! GET ISP STATUS ERROR!!!"},
         .total = 0, .error = 0, .success = 0, .programCodes = 0, .flashProgrammed = false},
        {.name = "LoaderAnswers00", .faults = answers("EnterIsp", {"0x00"}),
         .lines = {"Error!!! DEBUG : JMP ISP reponse status : 0\nError!!! JMP ISP reponse status  != 0x9c !!!"},
         .boxes = {"Error!!! DEBUG : JMP ISP reponse status : 0\nError!!! JMP ISP reponse status  != 0x9c !!!"},
         .total = 0, .error = 0, .success = 0, .programCodes = 0, .flashProgrammed = false},
        {.name = "ProgramCodeFails", .faults = fail("ProgramCode", 1), .lines = {Entered, transferError},
         .boxes = {transferError},
         .total = 1, .error = 1, .success = 0, .programCodes = 1, .flashProgrammed = false},
        {.name = "StatusAfterProgramFails", .faults = fail("GetIspStatus", 2),
         .lines = {Entered, "Error!!! GET ISP STATUS ERROR WHEN PROGRAMING CODE!!!"},
         .boxes = {"Error!!! GET ISP STATUS ERROR WHEN PROGRAMING CODE!!!"},
         .total = 1, .error = 1, .success = 0, .programCodes = 1, .flashProgrammed = true},
        {.name = "ProgramAnswerIsNotA5", .faults = answers("ProgramCode", {"0x33"}),
         .lines = {Entered, "ERROR!!! JMP ISP reponse status  != 0xA5 !!!"},
         .boxes = {"ERROR!!! JMP ISP reponse status  != 0xA5 !!!"},
         .total = 1, .error = 1, .success = 0, .programCodes = 1, .flashProgrammed = true},
        {.name = "VerifyCodeFails", .faults = fail("VerifyCode", 1),
         .lines = {Entered, Written, "ERROR!!! ISP VERIFY Transfer Data Error!!!"},
         .boxes = {"ERROR!!! ISP VERIFY Transfer Data Error!!!"},
         .total = 1, .error = 1, .success = 0, .programCodes = 1, .flashProgrammed = true},
        {.name = "StatusAfterVerifyFails", .faults = fail("GetIspStatus", 3),
         .lines = {Entered, Written, "ERROR!!! GET ISP STATUS ERROR WHEN SEND DATA VERIFY!!!"},
         .boxes = {"ERROR!!! GET ISP STATUS ERROR WHEN SEND DATA VERIFY!!!"},
         .total = 1, .error = 1, .success = 0, .programCodes = 1, .flashProgrammed = true},
        {.name = "MismatchThenMatch", .faults = answers("VerifyCode", {"0x33", "0x5a"}),
         .lines = {Entered, Written, Retry1, Written, Verified},
         .total = 1, .error = 0, .success = 1, .programCodes = 2, .flashProgrammed = true},
        {.name = "MismatchThreeTimes", .faults = answers("VerifyCode", {"0x33", "0x33", "0x33"}),
         .lines = {Entered, Written, Retry1, Written, Retry2, Written, "Error!!! ISP Data Verify Error, Program Fail!!!"},
         .boxes = {"Error!!! ISP Data Verify Error, Program Fail!!!"},
         .total = 1, .error = 1, .success = 0, .programCodes = 3, .flashProgrammed = true},
        {.name = "UnknownAnswerThreeTimes", .faults = answers("VerifyCode", {"0x77", "0x77", "0x77"}),
         .lines = {Entered, Written, Retry1, Written, Retry2, Written, unknownLine}, .boxes = {unknownBox},
         .total = 1, .error = 1, .success = 0, .programCodes = 3, .flashProgrammed = true},
    };
}

class EmulatedProgram : public ::testing::TestWithParam<std::tuple<EmulatedProgramCase, Line>> {};

TEST_P(EmulatedProgram, ReportsCountsAndReleasesEverything) {
    const auto& [c, line] = GetParam();
    EmulatedReader reader(c.faults, line);
    // Nonzero starting counters show that the run adds to them instead of resetting them.
    reader.update.counters = {7, 3, 4};
    reader.LoadImage(1000, 0x21);

    // The run reports success exactly when the row expects success to grow.
    EXPECT_EQ(reader.Program(1000), c.success == 1);

    EXPECT_EQ(reader.log.text, reader.LogWith(c.lines));
    EXPECT_EQ(reader.ui.BoxTexts(), c.boxes);
    EXPECT_EQ(reader.update.counters.total, 7 + c.total);
    EXPECT_EQ(reader.update.counters.error, 3 + c.error);
    EXPECT_EQ(reader.update.counters.success, 4 + c.success);
    // Holds because 7 = 3 + 4 and each counted run adds one to total and one to either error or
    // success.
    EXPECT_EQ(reader.update.counters.total, reader.update.counters.error + reader.update.counters.success);
    EXPECT_EQ(reader.Transfers(0).size(), c.programCodes);
    EXPECT_EQ(reader.FlashHoldsImage(1000), c.flashProgrammed);
    // The status window must be hidden again on every path, failures included.
    EXPECT_FALSE(reader.ui.statusVisible);
    // Every handle the run opened, on any line, must be released.
    ExpectNothingLeftOpen(reader.platform);
}

INSTANTIATE_TEST_SUITE_P(Rows, EmulatedProgram,
                         ::testing::ValuesIn(OnTheLinesTheyApplyTo(EmulatedProgramCases())),
                         [](const auto& row) {
                             // Test names join the row name and the line name, so row names must
                             // be unique and made of characters gtest accepts.
                             return std::string(std::get<0>(row.param).name) + LineName(std::get<1>(row.param));
                         });

TEST(EmulatedProgramRun, OneAttemptFillsTheBarAndWaitsOnceForTheLoader) {
    EmulatedReader reader;
    reader.LoadImage(1000, 0x21);
    ASSERT_TRUE(reader.Program(1000));
    // On the pass-through line a clean run moves the bar to 15 and sleeps exactly once, for 100
    // ms.
    EXPECT_EQ(reader.ui.bar.position, 15);
    EXPECT_EQ(reader.platform.Sleeps(), std::vector<uint32_t>{100});
}

TEST(EmulatedProgramRun, DriveThatCannotBeOpenedGetsNoCommand) {
    EmulatedReader reader;
    // With an empty device record the drive cannot be opened, so nothing is sent, no status window
    // is created and the counters stay at zero.
    reader.device.table.selectedDevice = 1; // an empty record
    reader.LoadImage(1000, 0x21);

    EXPECT_FALSE(reader.Program(1000));

    EXPECT_EQ(reader.log.text, reader.LogWith({"ERROR: Access Disk Drive Failed!!!"}));
    EXPECT_EQ(reader.trace.str(), "");
    EXPECT_EQ(reader.ui.statusCreated, 0);
    EXPECT_TRUE(reader.ui.boxes.empty());
    EXPECT_EQ(reader.update.counters.total, 0u);
}

TEST(EmulatedProgramRun, ShorterImageAfterALongerOneIsPaddedWithZeros) {
    EmulatedReader reader;
    reader.LoadImage(4000, 0x55);
    ASSERT_TRUE(reader.Program(4000));
    // Resetting the trace makes Requests below count only the second run.
    reader.trace.str("");

    reader.LoadImage(1000, 0x21); // bytes 1000..3999 still hold the longer image
    ASSERT_TRUE(reader.Program(1000));

    std::vector<uint8_t> expected(reader.update.romImage.bytes.begin(), reader.update.romImage.bytes.begin() + 1000);
    // 1000 image bytes plus 24 zeros make two whole 512-byte blocks; the stale bytes 1000..1023
    // from the 4000-byte image must not be sent on this line.
    expected.resize(1024, 0);
    const std::string digest = platform::Sha256Hex(expected.data(), expected.size());
    // 1000 = 0x03e8 in the two length bytes, two 512-byte blocks.
    for (auto [prefix, cdb] : {std::pair{ProgramCdb, "06b10000e803020000000000"},
                               std::pair{VerifyCdb, "06b20100e803020000000000"}}) {
        auto requests = reader.Requests(prefix);
        ASSERT_EQ(requests.size(), 1u) << prefix;
        EXPECT_EQ(requests[0]["cdb"], cdb);
        // Program and verify both carry the same padded 1024 bytes, checked by length and by
        // SHA-256.
        EXPECT_EQ(requests[0]["dataOutLength"], 1024) << prefix;
        EXPECT_EQ(requests[0]["dataOutSha256"], digest) << prefix;
    }
    EXPECT_TRUE(reader.FlashHoldsImage(1000));
}

TEST(EmulatedProgramRun, FullSizeImageIsSentWhole) {
    EmulatedReader reader;
    reader.LoadImage(65536, 0x21);

    // 65536 is a whole number of blocks, so the data sent is the buffer itself with no padding.
    ASSERT_TRUE(reader.Program(65536));

    // The length bytes carry the low 16 bits of 65536; the block count says 128 blocks.
    for (auto [prefix, cdb] : {std::pair{ProgramCdb, "06b100000000800000000000"},
                               std::pair{VerifyCdb, "06b201000000800000000000"}}) {
        auto requests = reader.Requests(prefix);
        ASSERT_EQ(requests.size(), 1u) << prefix;
        EXPECT_EQ(requests[0]["cdb"], cdb);
        EXPECT_EQ(requests[0]["dataOutLength"], 65536) << prefix;
        EXPECT_EQ(requests[0]["dataOutSha256"],
                  platform::Sha256Hex(reader.update.romImage.bytes.data(), 65536))
            << prefix;
    }
    EXPECT_TRUE(reader.FlashHoldsImage(65536));
}

// Verify's report lines, again compared byte for byte.
const std::string Started = "SUCCESS! Verify STATUS:9c [Start Verify Firmware now]";
const std::string Matched = "SUCCESS! Verify STATUS:5a [Verify Data sucessfull]";
const std::string VerifyRetry1 = "Warning! Retry Verify the Firmware : 1st Time!!!";
const std::string VerifyRetry2 = "Warning! Retry Verify the Firmware : 2st Time!!!";

// One verify scenario. It has no counter fields because verify must leave the counters alone, and
// the run is expected to succeed exactly when the row expects no box.
struct EmulatedVerifyCase {
    const char* name;
    json faults = json::object();
    // Chooses between a buffer of 0xFF, which equals the erased emulated flash, and a seeded
    // image, which differs from it.
    bool imageEqualsFlash;
    std::vector<std::string> lines; // the report after the earlier text
    std::vector<std::string> boxes = {};
    size_t verifyCodes;           // VerifyCode transfers the reader received
    std::vector<Line> notOn = {}; // the lines the row does not apply to
};

void PrintTo(const EmulatedVerifyCase& c, std::ostream* os) { *os << c.name; }

// Differs makes three verify transfers, two of them retries, before failing. MismatchThenMatch
// answers 0x33 once, and the next verify gets the reader's own answer, a match. Some rows expect a
// log line worded differently from the box text.
std::vector<EmulatedVerifyCase> EmulatedVerifyCases() {
    auto fail = [](const char* command, int occurrence) { return json{{"fail", {{command, {occurrence}}}}}; };
    auto answers = [](const char* command, std::vector<std::string> s) { return json{{"status", {{command, s}}}}; };
    const std::string notEntered =
        "Error!!! DEBUG : JMP Verify reponse status : 12\nError!!! JMP ISP reponse status  != 0x9c !!!";
    return {
        {.name = "Matches", .imageEqualsFlash = true, .lines = {Started, Matched}, .verifyCodes = 1},
        {.name = "Differs", .imageEqualsFlash = false,
         .lines = {Started, VerifyRetry1, VerifyRetry2, "Error!!! Uncorrect Firmware version, Verify Fail !!!"},
         .boxes = {"Error!!! Uncorrect Firmware version, Verify Fail !!!"}, .verifyCodes = 3},
        // ASPI does not look at EnterIsp's completion status (EmulatedAspiRun covers that line).
        {.name = "EnterIspFails", .faults = fail("EnterIsp", 1), .imageEqualsFlash = true,
         .lines = {"Error!!! JMP Verify STATUS ERROR!!!"}, .boxes = {"Error!!! JMP ISP STATUS ERROR!!!"},
         .verifyCodes = 0, .notOn = {Line::Aspi}},
        {.name = "FirstStatusReadFails", .faults = fail("GetIspStatus", 1), .imageEqualsFlash = true,
         .lines = {"Error!!! GET Verify STATUS ERROR!!!"}, .boxes = {"Error!!! GET ISP STATUS ERROR!!!"},
         .verifyCodes = 0},
        {.name = "LoaderAnswers12", .faults = answers("EnterIsp", {"0x12"}), .imageEqualsFlash = true,
         .lines = {notEntered}, .boxes = {notEntered}, .verifyCodes = 0},
        {.name = "VerifyCodeFails", .faults = fail("VerifyCode", 1), .imageEqualsFlash = true,
         .lines = {Started, "ERROR!!! ISP VERIFY Transfer Data Error!!!"},
         .boxes = {"ERROR!!! ISP VERIFY Transfer Data Error!!!"}, .verifyCodes = 1},
        {.name = "StatusAfterVerifyFails", .faults = fail("GetIspStatus", 2), .imageEqualsFlash = true,
         .lines = {Started, "ERROR!!! GET Verify STATUS ERROR WHEN SEND DATA VERIFY!!!"},
         .boxes = {"ERROR!!! GET Verify STATUS ERROR WHEN SEND DATA VERIFY!!!"}, .verifyCodes = 1},
        {.name = "MismatchThenMatch", .faults = answers("VerifyCode", {"0x33"}), .imageEqualsFlash = true,
         .lines = {Started, VerifyRetry1, Matched}, .verifyCodes = 2},
        {.name = "UnknownAnswerThreeTimes", .faults = answers("VerifyCode", {"0x77", "0x77", "0x77"}),
         .imageEqualsFlash = true,
         .lines = {Started, VerifyRetry1, VerifyRetry2,
                   "Error! Verify Reponse status != 0x5A or 0x33 !, Unknow Error Happen!!!"},
         .boxes = {"Error!!! Verify Reponse status  != 0x5A or 0x33 !!!, Unknow Error Happen!!!"}, .verifyCodes = 3},
    };
}

class EmulatedVerify : public ::testing::TestWithParam<std::tuple<EmulatedVerifyCase, Line>> {};

TEST_P(EmulatedVerify, ReportsWithoutCountingAndReleasesEverything) {
    const auto& [c, line] = GetParam();
    EmulatedReader reader(c.faults, line);
    reader.update.counters = {7, 3, 4};
    // The emulated flash starts erased (all 0xFF).
    if (c.imageEqualsFlash) {
        // Only the first 1000 bytes are set, as much as the run compares.
        std::fill_n(reader.update.romImage.bytes.begin(), 1000, 0xFF);
    } else {
        reader.LoadImage(1000, 0x21);
    }

    EXPECT_EQ(reader.Verify(1000), c.boxes.empty());

    EXPECT_EQ(reader.log.text, reader.LogWith(c.lines));
    EXPECT_EQ(reader.ui.BoxTexts(), c.boxes);
    EXPECT_EQ(reader.Transfers(1).size(), c.verifyCodes);
    // A verify run must never send a program transfer.
    EXPECT_TRUE(reader.Transfers(0).empty());
    EXPECT_EQ(reader.update.counters.total, 7u);
    EXPECT_EQ(reader.update.counters.error, 3u);
    EXPECT_EQ(reader.update.counters.success, 4u);
    EXPECT_FALSE(reader.ui.statusVisible);
    ExpectNothingLeftOpen(reader.platform);
}

INSTANTIATE_TEST_SUITE_P(Rows, EmulatedVerify,
                         ::testing::ValuesIn(OnTheLinesTheyApplyTo(EmulatedVerifyCases())),
                         [](const auto& row) {
                             return std::string(std::get<0>(row.param).name) + LineName(std::get<1>(row.param));
                         });

TEST(EmulatedVerifyRun, ProgrammedImageVerifiesWithAFullBar) {
    EmulatedReader reader;
    reader.LoadImage(1000, 0x21);
    ASSERT_TRUE(reader.Program(1000));
    // A fresh RecordingUi makes the bar and box checks below cover only the verify run.
    reader.ui = RecordingUi{};

    // The loader is still running; a new switch keeps it and answers 9c again.
    EXPECT_TRUE(reader.Verify(1000));
    EXPECT_EQ(reader.ui.bar.position, 15);
    EXPECT_TRUE(reader.ui.boxes.empty());
    // One switch from each run; the loader keeps running between them.
    EXPECT_EQ(reader.Requests(EnterIspCdb).size(), 2u);
}

TEST(EmulatedSelfDriverRun, ProgramAndVerifyMoveTheBarAndCarryTheImageUnpadded) {
    EmulatedReader reader(json::object(), Line::SelfDriver);
    reader.LoadImage(1000, 0x21);

    ASSERT_TRUE(reader.Program(1000));
    // Self-driver program run: the bar reaches 12, not 15.
    EXPECT_EQ(reader.ui.bar.position, 12); // 3 + 2 + 1 + 2 + 3 + 1
    ASSERT_TRUE(reader.FlashHoldsImage(1000));
    reader.ui = RecordingUi{};
    ASSERT_TRUE(reader.Verify(1000));
    EXPECT_EQ(reader.ui.bar.position, 15);

    // The driver takes the image length as it is: no rounding, no zeros after the image.
    const std::string digest = platform::Sha256Hex(reader.update.romImage.bytes.data(), 1000);
    for (int mode : {0, 1}) {
        const auto transfers = reader.Transfers(mode);
        // Verify count is two because the program run also sends one verify transfer before the
        // verify run sends its own.
        ASSERT_EQ(transfers.size(), mode == 0 ? 1u : 2u) << mode;
        for (const auto& t : transfers) {
            EXPECT_EQ(t["length"], 1000);
            EXPECT_EQ(t["dataOutLength"], 1000);
            EXPECT_EQ(t["dataOutSha256"], digest);
        }
    }
    // An empty prefix matches every pass-through request, so an empty result means none was sent
    // on this line.
    EXPECT_TRUE(reader.Requests("").empty()) << "no pass-through request during a run";
    ExpectNothingLeftOpen(reader.platform);
}

TEST(EmulatedSelfDriverRun, DriverThatCannotBeOpenedStopsTheRunBeforeTheWindow) {
    EmulatedReader reader(json::object(), Line::SelfDriver);
    // A driver file that cannot be found makes the self-driver load fail. The expected text still
    // names DarIVA.Sys, and the run stops before a status window is created or a counter changes.
    reader.device.driver.driverFileName = "NODRIVER.SYS";
    reader.LoadImage(1000, 0x21);
    std::vector<std::string> console;
    // Captures console output so the test can check the one line written there.
    reader.platform.SetConsoleSink([&](std::string_view text) { console.emplace_back(text); });

    EXPECT_FALSE(reader.Program(1000));

    EXPECT_EQ(reader.log.text, reader.LogWith({"ERROR: Loading DarIVA.Sys is Failed!!!"}));
    EXPECT_EQ(console, std::vector<std::string>{"Loading DarIVA.Sys is Failed!\n"});
    EXPECT_EQ(reader.ui.statusCreated, 0);
    EXPECT_TRUE(reader.ui.boxes.empty());
    EXPECT_EQ(reader.update.counters.total, 0u);
}

TEST(EmulatedPortDriverRun, BothDialectsMoveTheBarBySixAndCarryTheirLengths) {
    const struct {
        Line line;
        // Data bytes each dialect sends for a 1000-byte image: the plain port driver sends the
        // length as given, the USB 2.0 dialect two whole blocks.
        uint32_t dataOut; // of a 1000-byte image
    } cases[] = {{Line::PortDriver, 1000}, {Line::PortDriver20, 1024}};
    for (const auto& c : cases) {
        SCOPED_TRACE(LineName(c.line));
        EmulatedReader reader(json::object(), c.line);
        reader.LoadImage(4000, 0x55);
        // Leaves bytes 1000..3999 of the older image in place, so the 1024-byte digest proves the
        // USB 2.0 dialect sends stale bytes rather than zeros.
        reader.LoadImage(1000, 0x21); // bytes 1000..3999 still hold the longer image
        ASSERT_TRUE(reader.Program(1000));
        EXPECT_EQ(reader.ui.bar.position, 6);
        // The fifth recorded operation on the status window puts the log so far into its text
        // area.
        EXPECT_EQ(reader.ui.statusOps[4], "text \nearlier line") << "the text area starts with the report";
        ASSERT_TRUE(reader.FlashHoldsImage(1000));
        reader.ui = RecordingUi{};
        ASSERT_TRUE(reader.Verify(1000));
        EXPECT_EQ(reader.ui.bar.position, 15);

        // The USB 2.0 dialect sends whole blocks of the image buffer as it stands.
        const std::string digest = platform::Sha256Hex(reader.update.romImage.bytes.data(), c.dataOut);
        for (int mode : {0, 1}) {
            const auto transfers = reader.Transfers(mode);
            ASSERT_EQ(transfers.size(), mode == 0 ? 1u : 2u) << mode;
            for (const auto& t : transfers) {
                EXPECT_EQ(t["dataOutLength"], c.dataOut);
                EXPECT_EQ(t["dataOutSha256"], digest);
            }
        }
        ExpectNothingLeftOpen(reader.platform);
    }
}

TEST(EmulatedAspiRun, ProgramWaitsBeforeTheCompareAndSendsWholeBlocksAsTheyStand) {
    EmulatedReader reader(json::object(), Line::Aspi);
    reader.LoadImage(4000, 0x55);
    reader.LoadImage(1000, 0x21);
    ASSERT_TRUE(reader.Program(1000));
    EXPECT_EQ(reader.ui.bar.position, 6); // 3 + 2 + 0 + 0 + 0 + 1
    ASSERT_TRUE(reader.FlashHoldsImage(1000));

    // The start confirms the reader (10 ms looks), every ISP command is looked at every 100 ms, and
    // the compare comes 3000 ms after the write's status.
    const auto& sleeps = reader.platform.Sleeps();
    // Exactly one 3000 ms sleep, the wait between the write's status and the compare.
    const auto wait = std::find(sleeps.begin(), sleeps.end(), 3000u);
    ASSERT_NE(wait, sleeps.end());
    EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), 3000u), 1);
    std::vector<std::string> order;
    for (auto& j : testing::JsonLines(reader.trace.str())) {
        // Records only sleeps, as their milliseconds, and ASPI requests, as their four-character
        // opcode prefix, so the order of waits and commands can be compared as a list.
        if (j["via"] == "sleep") order.push_back(std::to_string(j["ms"].get<int>()));
        if (j["via"] == "aspi") order.push_back(j["cdb"].get<std::string>().substr(0, 4));
    }
    // A request is traced when the library completes it, during the caller's look.
    EXPECT_EQ(order, (std::vector<std::string>{"10", "1200", "10", "0605",            // confirming the reader
                                               "100", "06bf", "100",                 // the switch, the loader's wait
                                               "100", "06b0", "100", "06b1", "100", "06b0",
                                               "3000", "100", "06b2", "100", "06b0"}));

    // ASPI sends the two whole blocks as the buffer stands, stale bytes 1000..1023 included.
    const std::string digest = platform::Sha256Hex(reader.update.romImage.bytes.data(), 1024);
    for (int mode : {0, 1}) {
        const auto transfers = reader.Transfers(mode);
        ASSERT_EQ(transfers.size(), 1u);
        // Program and verify transfers carry the same flags value.
        EXPECT_EQ(transfers[0]["flags"], 0x11);
        EXPECT_EQ(transfers[0]["dataOutLength"], 1024);
        EXPECT_EQ(transfers[0]["dataOutSha256"], digest);
    }
    // The run starts by reading the reader's block, which its loader does not give: unplugged
    // and plugged in again, the reader verifies.
    reader.platform.Replug();
    reader.ui = RecordingUi{};
    ASSERT_TRUE(reader.Verify(1000)) << reader.log.text;
    EXPECT_EQ(reader.ui.bar.position, 15);
    ExpectNothingLeftOpen(reader.platform);
}

TEST(EmulatedAspiRun, EnterIspCountsAsDoneWhateverItsCompletionStatus) {
    // The switch never reaches the controller; only the status read that follows tells.
    EmulatedReader reader(json{{"fail", {{"EnterIsp", {1}}}}}, Line::Aspi);
    reader.LoadImage(1000, 0x21);
    EXPECT_FALSE(reader.Program(1000));
    EXPECT_EQ(reader.ui.BoxTexts(), std::vector<std::string>{"Error!!! GET ISP STATUS ERROR!!!"});
    EXPECT_EQ(reader.update.counters.total, 0u);
    ExpectNothingLeftOpen(reader.platform);
}

} // namespace
} // namespace kestrel::testing

namespace kestrel::testing {
namespace {

// A transport opened twice and ended once leaves nothing open: a second open gives back what the
// first took, whoever forgot to end the first.
class OpenTwiceEndOnce : public ::testing::TestWithParam<Line> {};

// Runs once per line. Opens the driver twice, begins a run twice and discovers during the run; at
// no point may more than one handle be open.
TEST_P(OpenTwiceEndOnce, LeavesNothingOpen) {
    EmulatedReader reader(json::object(), GetParam());
    auto& transport = *reader.transports.Active();
    {
        EXPECT_TRUE(reader.OpenPortDriver());
        EXPECT_TRUE(reader.OpenPortDriver());
        // BeginRun returns a scope that tests as true when the run started.
        const auto first = transport.BeginRun();
        ASSERT_TRUE(first);
        // A second start, and a discovery in the middle of the run, as a careless caller might.
        auto second = transport.BeginRun();
        ASSERT_TRUE(second);
        // The second BeginRun must have released what the first one took.
        EXPECT_LE(reader.platform.OpenHandleCount(), 1) << "the second open released the first";
        reader.Discover();
        // Assigning an empty RunScope ends the second run; the first scope ends at the closing
        // brace.
        second = device::RunScope();
    }
    // After the scopes end, closing the transports must leave the emulated platform with nothing
    // open.
    device::CloseTransport(reader.transports);
    ExpectNothingLeftOpen(reader.platform);
}

TEST(TransportsOfASession, GiveBackWhatTheWindowLeftOpenWhenTheyGo) {
    EmulatedReader reader(json::object(), Line::PortDriver);
    // Closing the discovery's handle first means the count below sees only the new Transports
    // object's handle.
    device::CloseTransport(reader.transports); // the discovery's handle
    {
        // A second Transports over the same platform, UI, log and device state; its destruction at
        // the closing brace must release the handle it opened.
        device::Transports transports(device::DeviceContext{reader.platform, reader.ui, reader.log, reader.device});
        ASSERT_EQ(device::OpenTransport(transports), device::OpenResult::Opened);
        EXPECT_EQ(reader.platform.OpenHandleCount(), 1);
    }
    ExpectNothingLeftOpen(reader.platform);
}

// One instance per line in AllLines, each named by LineName.
INSTANTIATE_TEST_SUITE_P(Lines, OpenTwiceEndOnce,
                         ::testing::ValuesIn(AllLines),
                         [](const auto& row) { return LineName(row.param); });

} // namespace
} // namespace kestrel::testing
