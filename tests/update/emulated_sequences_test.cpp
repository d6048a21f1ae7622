#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "device/Discovery.h"
#include "device/Transports.h"
#include "emulator/EmulatedPlatform.h"
#include "emulator/Scenario.h"
#include "platform/Sha256.h"
#include "tests/support/NothingLeftOpen.h"
#include "tests/support/EmulatedLines.h"
#include "tests/support/RecordingUi.h"
#include "update/IspSequences.h"
#include "tests/support/TraceLines.h"
#include "tests/support/Identity.h"

namespace kestrel::testing {
namespace {

using nlohmann::json;

// One emulated PC with one reader on E: and F:, discovered by the device layer, and the update
// state a programming or verify run works on.
struct EmulatedReader {
    explicit EmulatedReader(const json& faults = json::object(), Line line = Line::PassThrough)
        : line(line),
          platform(emulator::ParseScenario(
              json{{"os", OsOf(line)},
                   {"aspi", {{"adapters", 1}}},
                   {"readers", json::array({json{{"slots", {"E", "F"}}, {"faults", faults}}})}},
              ".")),
          transports(device::DeviceContext{platform, ui, log, device}) {
        ChooseLine(device, line);
        device::InquiryIdentities identities;
        identities.a = Identity("        USB Reader      01.A");
        identities.b = Identity("");
        OpenPortDriver();
        EXPECT_EQ(device::DiscoverDevices(transports, identities), device::DiscoveryResult::Found);
        platform.SetTrace(&trace);
        log.text = "\nearlier line";
    }

    // The window opens a port driver before discovery and before every job.
    void OpenPortDriver() {
        if (IsPortDriverLine(line)) {
            EXPECT_EQ(device::OpenTransport(transports), device::OpenResult::Opened);
        }
    }

    // The program (mode 0) or verify (mode 1) transfers the reader received, on any line.
    std::vector<json> Transfers(int mode) const {
        if (line == Line::PassThrough) return Requests(mode == 0 ? "06b1" : "06b2");
        std::vector<json> out;
        for (auto& j : testing::JsonLines(trace.str())) {
            const std::string via = j.value("via", "");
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
        for (uint32_t i = 0; i < length; ++i) update.romImage.bytes[i] = static_cast<uint8_t>(seed + i * 7);
        update.romImage.length = static_cast<int32_t>(length);
    }
    bool Program(uint32_t length) {
        OpenPortDriver();
        auto context = Context();
        return update::ProgramFirmware(context, length);
    }
    bool Verify(uint32_t length) {
        OpenPortDriver();
        auto context = Context();
        return update::VerifyFirmware(context, length);
    }
    update::SequenceContext Context() { return {*transports.Active(), platform, ui, log, update}; }

    bool FlashHoldsImage(uint32_t length) {
        const auto& flash = platform.GetMachine().Readers()[0].Flash();
        return std::equal(flash.begin(), flash.begin() + length, update.romImage.bytes.begin());
    }
    // The pass-through requests of the trace whose CDB starts with prefix.
    std::vector<json> Requests(const std::string& cdbPrefix) const {
        return testing::PassThroughRequests(trace.str(), cdbPrefix);
    }
    std::string LogWith(const std::vector<std::string>& lines) const {
        std::string text = "\nearlier line";
        for (const auto& line : lines) text += "\n" + line;
        return text;
    }

    Line line;
    RecordingUi ui;
    ui::UpdateLog log;
    device::DeviceState device;
    update::UpdateState update;
    emulator::EmulatedPlatform platform;
    device::Transports transports;
    std::ostringstream trace;
};

constexpr const char* EnterIspCdb = "06bf";
constexpr const char* ProgramCdb = "06b1";
constexpr const char* VerifyCdb = "06b2";

const std::string Entered = "SUCCESS! ISP STATUS:9c [Firmware jump into ISP now]";
const std::string Written = "SUCCESS! ISP STATUS:a5 [Write Data sucessfull]";
const std::string Verified = "SUCCESS! ISP STATUS:5a [Verify Data sucessfull]";
const std::string Retry1 = "Warning! Retry program the Firmware : 1st Time!!!";
const std::string Retry2 = "Warning! Retry program the Firmware : 2st Time!!!";

struct EmulatedProgramCase {
    const char* name;
    json faults;
    std::vector<std::string> lines;
    std::vector<std::string> boxes;
    uint32_t total, error, success; // added to the counters
    size_t programCodes;
    bool flashProgrammed;
};

void PrintTo(const EmulatedProgramCase& c, std::ostream* os) { *os << c.name; }

std::vector<EmulatedProgramCase> EmulatedProgramCases() {
    const std::string transferError = "Error!!! ISP TRANSFER DATA ERROR WHEN PROGRAMING CODE!!!";
    const std::string unknownBox = "Error!!! ISP reponse status  != 0x5A or 0x33 !!!, Unknow Error Happen!!!";
    const std::string unknownLine = "Error! ISP status != 0x5A or 0x33 !, Unknow Error Happen!!!";
    auto fail = [](const char* command, int occurrence) { return json{{"fail", {{command, {occurrence}}}}}; };
    auto answers = [](const char* command, std::vector<std::string> s) { return json{{"status", {{command, s}}}}; };
    return {
        {"Succeeds", json::object(), {Entered, Written, Verified}, {}, 1, 0, 1, 1, true},
        {"EnterIspFails", fail("EnterIsp", 1), {"Error!!! JMP ISP STATUS ERROR!!!"},
         {"Error!!! JMP ISP STATUS ERROR!!!"}, 0, 0, 0, 0, false},
        {"FirstStatusReadFails", fail("GetIspStatus", 1), {"Error!!! GET ISP STATUS ERROR!!!"},
         {"Error!!! GET ISP STATUS ERROR!!!"}, 0, 0, 0, 0, false},
        {"LoaderAnswers00", answers("EnterIsp", {"0x00"}),
         {"Error!!! DEBUG : JMP ISP reponse status : 0\nError!!! JMP ISP reponse status  != 0x9c !!!"},
         {"Error!!! DEBUG : JMP ISP reponse status : 0\nError!!! JMP ISP reponse status  != 0x9c !!!"}, 0, 0, 0, 0,
         false},
        {"ProgramCodeFails", fail("ProgramCode", 1), {Entered, transferError}, {transferError}, 1, 1, 0, 1, false},
        {"StatusAfterProgramFails", fail("GetIspStatus", 2),
         {Entered, "Error!!! GET ISP STATUS ERROR WHEN PROGRAMING CODE!!!"},
         {"Error!!! GET ISP STATUS ERROR WHEN PROGRAMING CODE!!!"}, 1, 1, 0, 1, true},
        {"ProgramAnswerIsNotA5", answers("ProgramCode", {"0x33"}),
         {Entered, "ERROR!!! JMP ISP reponse status  != 0xA5 !!!"},
         {"ERROR!!! JMP ISP reponse status  != 0xA5 !!!"}, 1, 1, 0, 1, true},
        {"VerifyCodeFails", fail("VerifyCode", 1), {Entered, Written, "ERROR!!! ISP VERIFY Transfer Data Error!!!"},
         {"ERROR!!! ISP VERIFY Transfer Data Error!!!"}, 1, 1, 0, 1, true},
        {"StatusAfterVerifyFails", fail("GetIspStatus", 3),
         {Entered, Written, "ERROR!!! GET ISP STATUS ERROR WHEN SEND DATA VERIFY!!!"},
         {"ERROR!!! GET ISP STATUS ERROR WHEN SEND DATA VERIFY!!!"}, 1, 1, 0, 1, true},
        {"MismatchThenMatch", answers("VerifyCode", {"0x33", "0x5a"}), {Entered, Written, Retry1, Written, Verified},
         {}, 1, 0, 1, 2, true},
        {"MismatchThreeTimes", answers("VerifyCode", {"0x33", "0x33", "0x33"}),
         {Entered, Written, Retry1, Written, Retry2, Written, "Error!!! ISP Data Verify Error, Program Fail!!!"},
         {"Error!!! ISP Data Verify Error, Program Fail!!!"}, 1, 1, 0, 3, true},
        {"UnknownAnswerThreeTimes", answers("VerifyCode", {"0x77", "0x77", "0x77"}),
         {Entered, Written, Retry1, Written, Retry2, Written, unknownLine}, {unknownBox}, 1, 1, 0, 3, true},
    };
}

class EmulatedProgram : public ::testing::TestWithParam<std::tuple<EmulatedProgramCase, Line>> {};

TEST_P(EmulatedProgram, ReportsCountsAndReleasesEverything) {
    const auto& [c, line] = GetParam();
    if (line == Line::Aspi && std::string(c.name) == "EnterIspFails")
        GTEST_SKIP() << "ASPI does not look at EnterIsp's completion status (EmulatedAspiRun covers it)";
    EmulatedReader reader(c.faults, line);
    reader.update.counters = {7, 3, 4};
    reader.LoadImage(1000, 0x21);

    EXPECT_EQ(reader.Program(1000), c.success == 1);

    EXPECT_EQ(reader.log.text, reader.LogWith(c.lines));
    EXPECT_EQ(reader.ui.BoxTexts(), c.boxes);
    EXPECT_EQ(reader.update.counters.total, 7 + c.total);
    EXPECT_EQ(reader.update.counters.error, 3 + c.error);
    EXPECT_EQ(reader.update.counters.success, 4 + c.success);
    EXPECT_EQ(reader.update.counters.total, reader.update.counters.error + reader.update.counters.success);
    EXPECT_EQ(reader.Transfers(0).size(), c.programCodes);
    EXPECT_EQ(reader.FlashHoldsImage(1000), c.flashProgrammed);
    EXPECT_FALSE(reader.ui.statusVisible);
    ExpectNothingLeftOpen(reader.platform);
}

INSTANTIATE_TEST_SUITE_P(Rows, EmulatedProgram,
                         ::testing::Combine(::testing::ValuesIn(EmulatedProgramCases()),
                                            ::testing::Values(Line::PassThrough, Line::SelfDriver, Line::PortDriver,
                                                              Line::PortDriver20, Line::Aspi)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + LineName(std::get<1>(info.param));
                         });

TEST(EmulatedProgramRun, OneAttemptFillsTheBarAndWaitsOnceForTheLoader) {
    EmulatedReader reader;
    reader.LoadImage(1000, 0x21);
    ASSERT_TRUE(reader.Program(1000));
    EXPECT_EQ(reader.ui.bar.position, 15);
    EXPECT_EQ(reader.platform.Sleeps(), std::vector<uint32_t>{100});
}

TEST(EmulatedProgramRun, DriveThatCannotBeOpenedGetsNoCommand) {
    EmulatedReader reader;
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
    reader.trace.str("");

    reader.LoadImage(1000, 0x21); // bytes 1000..3999 still hold the longer image
    ASSERT_TRUE(reader.Program(1000));

    std::vector<uint8_t> expected(reader.update.romImage.bytes.begin(), reader.update.romImage.bytes.begin() + 1000);
    expected.resize(1024, 0);
    const std::string digest = platform::Sha256Hex(expected.data(), expected.size());
    // 1000 = 0x03e8 in the two length bytes, two 512-byte blocks.
    for (auto [prefix, cdb] : {std::pair{ProgramCdb, "06b10000e803020000000000"},
                               std::pair{VerifyCdb, "06b20100e803020000000000"}}) {
        auto requests = reader.Requests(prefix);
        ASSERT_EQ(requests.size(), 1u) << prefix;
        EXPECT_EQ(requests[0]["cdb"], cdb);
        EXPECT_EQ(requests[0]["dataOutLength"], 1024) << prefix;
        EXPECT_EQ(requests[0]["dataOutSha256"], digest) << prefix;
    }
    EXPECT_TRUE(reader.FlashHoldsImage(1000));
}

TEST(EmulatedProgramRun, FullSizeImageIsSentWhole) {
    EmulatedReader reader;
    reader.LoadImage(65536, 0x21);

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

const std::string Started = "SUCCESS! Verify STATUS:9c [Start Verify Firmware now]";
const std::string Matched = "SUCCESS! Verify STATUS:5a [Verify Data sucessfull]";
const std::string VerifyRetry1 = "Warning! Retry Verify the Firmware : 1st Time!!!";
const std::string VerifyRetry2 = "Warning! Retry Verify the Firmware : 2st Time!!!";

struct EmulatedVerifyCase {
    const char* name;
    json faults;
    bool imageEqualsFlash;
    std::vector<std::string> lines;
    std::vector<std::string> boxes;
    size_t verifyCodes;
};

void PrintTo(const EmulatedVerifyCase& c, std::ostream* os) { *os << c.name; }

std::vector<EmulatedVerifyCase> EmulatedVerifyCases() {
    auto fail = [](const char* command, int occurrence) { return json{{"fail", {{command, {occurrence}}}}}; };
    auto answers = [](const char* command, std::vector<std::string> s) { return json{{"status", {{command, s}}}}; };
    const std::string notEntered =
        "Error!!! DEBUG : JMP Verify reponse status : 12\nError!!! JMP ISP reponse status  != 0x9c !!!";
    return {
        {"Matches", json::object(), true, {Started, Matched}, {}, 1},
        {"Differs", json::object(), false,
         {Started, VerifyRetry1, VerifyRetry2, "Error!!! Uncorrect Firmware version, Verify Fail !!!"},
         {"Error!!! Uncorrect Firmware version, Verify Fail !!!"}, 3},
        {"EnterIspFails", fail("EnterIsp", 1), true, {"Error!!! JMP Verify STATUS ERROR!!!"},
         {"Error!!! JMP ISP STATUS ERROR!!!"}, 0},
        {"FirstStatusReadFails", fail("GetIspStatus", 1), true, {"Error!!! GET Verify STATUS ERROR!!!"},
         {"Error!!! GET ISP STATUS ERROR!!!"}, 0},
        {"LoaderAnswers12", answers("EnterIsp", {"0x12"}), true, {notEntered}, {notEntered}, 0},
        {"VerifyCodeFails", fail("VerifyCode", 1), true, {Started, "ERROR!!! ISP VERIFY Transfer Data Error!!!"},
         {"ERROR!!! ISP VERIFY Transfer Data Error!!!"}, 1},
        {"StatusAfterVerifyFails", fail("GetIspStatus", 2), true,
         {Started, "ERROR!!! GET Verify STATUS ERROR WHEN SEND DATA VERIFY!!!"},
         {"ERROR!!! GET Verify STATUS ERROR WHEN SEND DATA VERIFY!!!"}, 1},
        {"MismatchThenMatch", answers("VerifyCode", {"0x33"}), true, {Started, VerifyRetry1, Matched}, {}, 2},
        {"UnknownAnswerThreeTimes", answers("VerifyCode", {"0x77", "0x77", "0x77"}), true,
         {Started, VerifyRetry1, VerifyRetry2, "Error! Verify Reponse status != 0x5A or 0x33 !, Unknow Error Happen!!!"},
         {"Error!!! Verify Reponse status  != 0x5A or 0x33 !!!, Unknow Error Happen!!!"}, 3},
    };
}

class EmulatedVerify : public ::testing::TestWithParam<std::tuple<EmulatedVerifyCase, Line>> {};

TEST_P(EmulatedVerify, ReportsWithoutCountingAndReleasesEverything) {
    const auto& [c, line] = GetParam();
    if (line == Line::Aspi && std::string(c.name) == "EnterIspFails")
        GTEST_SKIP() << "ASPI does not look at EnterIsp's completion status (EmulatedAspiRun covers it)";
    EmulatedReader reader(c.faults, line);
    reader.update.counters = {7, 3, 4};
    // The emulated flash starts erased (all 0xFF).
    if (c.imageEqualsFlash) {
        std::fill_n(reader.update.romImage.bytes.begin(), 1000, 0xFF);
    } else {
        reader.LoadImage(1000, 0x21);
    }

    EXPECT_EQ(reader.Verify(1000), c.boxes.empty());

    EXPECT_EQ(reader.log.text, reader.LogWith(c.lines));
    EXPECT_EQ(reader.ui.BoxTexts(), c.boxes);
    EXPECT_EQ(reader.Transfers(1).size(), c.verifyCodes);
    EXPECT_TRUE(reader.Transfers(0).empty());
    EXPECT_EQ(reader.update.counters.total, 7u);
    EXPECT_EQ(reader.update.counters.error, 3u);
    EXPECT_EQ(reader.update.counters.success, 4u);
    EXPECT_FALSE(reader.ui.statusVisible);
    ExpectNothingLeftOpen(reader.platform);
}

INSTANTIATE_TEST_SUITE_P(Rows, EmulatedVerify,
                         ::testing::Combine(::testing::ValuesIn(EmulatedVerifyCases()),
                                            ::testing::Values(Line::PassThrough, Line::SelfDriver, Line::PortDriver,
                                                              Line::PortDriver20, Line::Aspi)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + LineName(std::get<1>(info.param));
                         });

TEST(EmulatedVerifyRun, ProgrammedImageVerifiesWithAFullBar) {
    EmulatedReader reader;
    reader.LoadImage(1000, 0x21);
    ASSERT_TRUE(reader.Program(1000));
    reader.ui = RecordingUi{};

    // The loader is still running; a new switch keeps it and answers 9c again.
    EXPECT_TRUE(reader.Verify(1000));
    EXPECT_EQ(reader.ui.bar.position, 15);
    EXPECT_TRUE(reader.ui.boxes.empty());
    EXPECT_EQ(reader.Requests(EnterIspCdb).size(), 2u);
}

TEST(EmulatedSelfDriverRun, ProgramAndVerifyMoveTheBarAndCarryTheImageUnpadded) {
    EmulatedReader reader(json::object(), Line::SelfDriver);
    reader.LoadImage(1000, 0x21);

    ASSERT_TRUE(reader.Program(1000));
    EXPECT_EQ(reader.ui.bar.position, 12); // 3 + 2 + 1 + 2 + 3 + 1
    ASSERT_TRUE(reader.FlashHoldsImage(1000));
    reader.ui = RecordingUi{};
    ASSERT_TRUE(reader.Verify(1000));
    EXPECT_EQ(reader.ui.bar.position, 15);

    // The driver takes the image length as it is: no rounding, no zeros after the image.
    const std::string digest = platform::Sha256Hex(reader.update.romImage.bytes.data(), 1000);
    for (int mode : {0, 1}) {
        const auto transfers = reader.Transfers(mode);
        ASSERT_EQ(transfers.size(), mode == 0 ? 1u : 2u) << mode;
        for (const auto& t : transfers) {
            EXPECT_EQ(t["length"], 1000);
            EXPECT_EQ(t["dataOutLength"], 1000);
            EXPECT_EQ(t["dataOutSha256"], digest);
        }
    }
    EXPECT_TRUE(reader.Requests("").empty()) << "no pass-through request during a run";
    EXPECT_EQ(reader.platform.OpenHandleCount(), 0);
}

TEST(EmulatedSelfDriverRun, DriverThatCannotBeOpenedStopsTheRunBeforeTheWindow) {
    EmulatedReader reader(json::object(), Line::SelfDriver);
    reader.device.driver.driverFileName = "NODRIVER.SYS";
    reader.LoadImage(1000, 0x21);
    std::vector<std::string> console;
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
        uint32_t dataOut; // of a 1000-byte image
    } cases[] = {{Line::PortDriver, 1000}, {Line::PortDriver20, 1024}};
    for (const auto& c : cases) {
        SCOPED_TRACE(LineName(c.line));
        EmulatedReader reader(json::object(), c.line);
        reader.LoadImage(4000, 0x55);
        reader.LoadImage(1000, 0x21); // bytes 1000..3999 still hold the longer image
        ASSERT_TRUE(reader.Program(1000));
        EXPECT_EQ(reader.ui.bar.position, 6);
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
        EXPECT_EQ(reader.platform.OpenHandleCount(), 0);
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
    const auto wait = std::find(sleeps.begin(), sleeps.end(), 3000u);
    ASSERT_NE(wait, sleeps.end());
    EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), 3000u), 1);
    std::vector<std::string> order;
    for (auto& j : testing::JsonLines(reader.trace.str())) {
        if (j["via"] == "sleep") order.push_back(std::to_string(j["ms"].get<int>()));
        if (j["via"] == "aspi") order.push_back(j["cdb"].get<std::string>().substr(0, 4));
    }
    // A request is traced when the library completes it, during the caller's look.
    EXPECT_EQ(order, (std::vector<std::string>{"10", "1200", "10", "0605",            // confirming the reader
                                               "100", "06bf", "100",                 // the switch, the loader's wait
                                               "100", "06b0", "100", "06b1", "100", "06b0",
                                               "3000", "100", "06b2", "100", "06b0"}));

    const std::string digest = platform::Sha256Hex(reader.update.romImage.bytes.data(), 1024);
    for (int mode : {0, 1}) {
        const auto transfers = reader.Transfers(mode);
        ASSERT_EQ(transfers.size(), 1u);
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
    EXPECT_EQ(reader.platform.OpenHandleCount(), 0);
}

TEST(EmulatedAspiRun, EnterIspCountsAsDoneWhateverItsCompletionStatus) {
    // The switch never reaches the controller; only the status read that follows tells.
    EmulatedReader reader(json{{"fail", {{"EnterIsp", {1}}}}}, Line::Aspi);
    reader.LoadImage(1000, 0x21);
    EXPECT_FALSE(reader.Program(1000));
    EXPECT_EQ(reader.ui.BoxTexts(), std::vector<std::string>{"Error!!! GET ISP STATUS ERROR!!!"});
    EXPECT_EQ(reader.update.counters.total, 0u);
    EXPECT_EQ(reader.platform.OpenHandleCount(), 0);
}

} // namespace
} // namespace kestrel::testing

namespace kestrel::testing {
namespace {

// A transport opened twice and ended once leaves nothing open: a second open gives back what the
// first took, whoever forgot to end the first.
class OpenTwiceEndOnce : public ::testing::TestWithParam<Line> {};

TEST_P(OpenTwiceEndOnce, LeavesNothingOpen) {
    EmulatedReader reader(json::object(), GetParam());
    auto& transport = *reader.transports.Active();
    {
        reader.OpenPortDriver();
        reader.OpenPortDriver();
        const auto first = transport.BeginRun();
        ASSERT_TRUE(first);
        // A second start, and a discovery in the middle of the run, as a careless caller might.
        auto second = transport.BeginRun();
        ASSERT_TRUE(second);
        EXPECT_LE(reader.platform.OpenHandleCount(), 1) << "the second open released the first";
        device::InquiryIdentities identities;
        identities.a = Identity("        USB Reader      01.A");
        device::DiscoverDevices(reader.transports, identities);
        second = device::RunScope();
    }
    device::CloseTransport(reader.transports);
    ExpectNothingLeftOpen(reader.platform);
}

TEST(TransportsOfASession, GiveBackWhatTheWindowLeftOpenWhenTheyGo) {
    EmulatedReader reader(json::object(), Line::PortDriver);
    device::CloseTransport(reader.transports); // the discovery's handle
    {
        device::Transports transports(device::DeviceContext{reader.platform, reader.ui, reader.log, reader.device});
        ASSERT_EQ(device::OpenTransport(transports), device::OpenResult::Opened);
        EXPECT_EQ(reader.platform.OpenHandleCount(), 1);
    }
    ExpectNothingLeftOpen(reader.platform);
}

INSTANTIATE_TEST_SUITE_P(Lines, OpenTwiceEndOnce,
                         ::testing::Values(Line::PassThrough, Line::SelfDriver, Line::PortDriver, Line::PortDriver20,
                                           Line::Aspi),
                         [](const auto& info) { return LineName(info.param); });

} // namespace
} // namespace kestrel::testing
