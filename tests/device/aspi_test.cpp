/*
 * Tests discovery and the ASPI transport on an emulated Windows Me machine without the self
 * driver. AspiMachine builds the session from reader entries placed on targets of ASPI host
 * adapters and collects console output. The cases cover which targets count as readers, how drive
 * letters come from USB storage registry keys, a missing library or missing adapters, refusals
 * when a run starts, and requests that are refused or never complete. Most cases end by checking
 * that nothing was left open.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/AspiTransport.h"
#include "device/DriveLetterKeys.h"
#include "tests/device/ScenarioText.h"
#include "tests/support/TraceLines.h"

namespace kestrel::device {
namespace {

using nlohmann::json;

// Windows Me without the self driver, with the ASPI library and its host adapters.
struct AspiMachine : EmulatedSession {
    // aspi is spliced in as the value of the machine's "aspi" member; by default there is one
    // adapter.
    explicit AspiMachine(const std::string& readers, const std::string& aspi = R"({"adapters": 1})")
        : EmulatedSession(Scenario(readers, R"(["C"])", R"("os": "winme", "aspi": )" + aspi), Line::Aspi) {
        platform.SetConsoleSink([this](std::string_view text) { console.emplace_back(text); });
    }
    // Leaves out the "aspi" member altogether; the tests below expect this to be reported as a
    // failure to load WNASPI32.DLL.
    explicit AspiMachine(const std::string& readers, std::nullptr_t)
        : EmulatedSession(Scenario(readers, R"(["C"])", R"("os": "winme")"), Line::Aspi) {
        platform.SetConsoleSink([this](std::string_view text) { console.emplace_back(text); });
    }
    // Relies on transports.Get(TransportKind::Aspi) returning an AspiTransport.
    AspiTransport& Aspi() { return static_cast<AspiTransport&>(transports.Get(TransportKind::Aspi)); }
    std::vector<json> AspiRequests() const {
        std::vector<json> out;
        for (auto& j : testing::JsonLines(trace.str()))
            if (j["via"] == "aspi") out.push_back(j);
        return out;
    }
    std::vector<std::string> console;
};

// OnTargets("E", "000000000001", "[0]") gives the reader "aspi": {"adapter": 0, "targets": [0]}.
// The adapter is always 0, and extra fields follow after a comma.
std::string OnTargets(const std::string& slots, const std::string& serial, const std::string& targets,
                      const std::string& extra = "") {
    return Reader(slots, serial, R"("aspi": {"adapter": 0, "targets": )" + targets + "}" + (extra.empty() ? "" : ", " + extra));
}

TEST(AspiDiscovery, FourSlotsOnTargetsZeroToThreeAreOneReader) {
    AspiMachine m(OnTargets("EFGH", "000000000001", "[0, 1, 2, 3]"));
    ASSERT_EQ(m.Discover(), DiscoveryResult::Found);
    const auto& r = m.device.table.records[0];
    EXPECT_EQ(m.device.table.deviceCount, 1);
    EXPECT_EQ(r.slotCount, 4);
    EXPECT_EQ(r.aspiAdapter, 0);
    EXPECT_EQ(r.aspiTarget, 0);
    EXPECT_EQ(m.Letters(0), "EFGH");
    // The letters come from the USB storage keys of the four slots.
    std::vector<std::string> keys;
    // Registry trace lines with an empty value are the reads of the letter keys, one per slot.
    for (auto& j : testing::JsonLines(m.trace.str()))
        if (j["via"] == "registry" && j["value"] == "") keys.push_back(j["key"]);
    ASSERT_EQ(keys.size(), 4u);
    for (int k = 0; k < 4; ++k) {
        const auto& key = keys[static_cast<size_t>(k)];
        EXPECT_EQ(key, UsbStorageLetterKey(r, k));
        // For slot 2 the key must end in "&000000000001&200".
        EXPECT_TRUE(key.ends_with("&000000000001&" + std::to_string(k) + "00")) << key;
    }
    // The 35 characters are 10 for the key root, 8 for the vendor field, 16 for the product field
    // with blanks written as underscores, and one more.
    EXPECT_EQ(keys[0].substr(0, 10 + 8 + 16 + 1), "Enum\\SCSI\\________USB_Reader______0");
    EXPECT_NE(keys[0].find("\\USBSTOR&DISK&VEN_&PROD_USB_Reader&REV_01.A&"), std::string::npos) << keys[0];
    ExpectNothingLeftOpen(m.platform, "the library is freed after discovery");
    // Every look at a pending inquiry or block read waits 10 ms.
    for (uint32_t ms : m.platform.Sleeps()) EXPECT_EQ(ms, 10u);
}

TEST(AspiDiscovery, WhichTargetsAreReaders) {
    const struct {
        const char* name;
        std::string readers;
        DiscoveryResult result;
        uint8_t deviceCount;
        const char* box;
    } cases[] = {
        {.name = "another revision is accepted",
         .readers = OnTargets("E", "000000000001", "[0]", R"("inquiry": {"revision": "02.B"})"),
         .result = DiscoveryResult::Found, .deviceCount = 1, .box = ""},
        {.name = "another product is not",
         .readers = OnTargets("E", "000000000001", "[0]", R"("inquiry": {"product": "USB Writer      "})"),
         .result = DiscoveryResult::NoneFound, .deviceCount = 0, .box = ""},
        // The block always comes from target 0: one serial, three slots.
        {.name = "two readers on one adapter",
         .readers = OnTargets("EF", "000000000001", "[0, 1]") + "," + OnTargets("G", "000000000002", "[5]"),
         .result = DiscoveryResult::Found, .deviceCount = 1, .box = ""},
        {.name = "target 0 is not a reader", .readers = OnTargets("E", "000000000001", "[3]"),
         .result = DiscoveryResult::NoneFound, .deviceCount = 0, .box = "Windows ASPI status Error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AspiMachine m(c.readers);
        EXPECT_EQ(m.Discover(), c.result);
        EXPECT_EQ(m.device.table.deviceCount, c.deviceCount);
        // An empty box text means no message box is expected at all.
        if (*c.box) {
            ASSERT_EQ(m.ui.boxes.size(), 1u);
            EXPECT_EQ(m.ui.boxes[0].text, c.box);
        } else {
            EXPECT_TRUE(m.ui.boxes.empty());
        }
        ExpectNothingLeftOpen(m.platform);
    }
}

TEST(AspiDiscovery, MissingLibraryOrAdapters) {
    const std::string box = " No ASPI for WIN32 support detected.\n This program need ASPI in WinMe system.";
    // Without the library, discovery writes the load failure to the console and shows a warning
    // box.
    AspiMachine none(OnTargets("E", "000000000001", "[0]"), nullptr);
    EXPECT_EQ(none.Discover(), DiscoveryResult::NoneFound);
    EXPECT_EQ(none.console, std::vector<std::string>{"Load WNASPI32.DLL or Get Function Address Fail \n"});
    ASSERT_EQ(none.ui.boxes.size(), 1u);
    EXPECT_EQ(none.ui.boxes[0].text, box);
    EXPECT_EQ(none.ui.boxes[0].kind, ui::BoxKind::Warning);

    // With the library present but no adapter, only reportMissingAspi decides whether a box
    // appears, and nothing reaches the console.
    for (bool report : {false, true}) {
        AspiMachine noAdapter(OnTargets("E", "000000000001", "[0]"), R"({"adapters": 0})");
        EXPECT_EQ(DiscoverDevices(noAdapter.transports, noAdapter.identities, {.reportMissingAspi = report}),
                  DiscoveryResult::NoneFound);
        EXPECT_EQ(noAdapter.ui.boxes.size(), report ? 1u : 0u);
        EXPECT_TRUE(noAdapter.console.empty());
        ExpectNothingLeftOpen(noAdapter.platform);
    }
}

TEST(AspiTransport, ConfirmsTheSelectedReaderAtItsPlace) {
    // The second reader sits on target 4 of the same adapter.
    AspiMachine m(OnTargets("E", "000000000001", "[0]") + "," + OnTargets("F", "000000000002", "[4]"));
    ASSERT_EQ(m.Discover(), DiscoveryResult::Found);
    {
        const auto run = m.Aspi().BeginRun();
        ASSERT_TRUE(run);
        EXPECT_TRUE(m.Aspi().ConfirmAspiDevice(0, 0));
        // Target 4 answers the inquiry identity, but its block comes with another serial.
        EXPECT_FALSE(m.Aspi().ConfirmAspiDevice(0, 4));
        EXPECT_FALSE(m.Aspi().ConfirmAspiDevice(0, 6)) << "nobody there";
    }
    ExpectNothingLeftOpen(m.platform);
}

TEST(AspiTransport, RunStartRefusals) {
    const struct {
        const char* name;
        std::string aspi;
        uint8_t selectedTarget;
        const char* line;
        bool box;
    } cases[] = {
        {.name = "no adapter", .aspi = R"({"adapters": 0})", .selectedTarget = 0,
         .line = "\nNo ASPI for WIN32 support detected!!!", .box = true},
        {.name = "the selected reader is not there", .aspi = R"({"adapters": 1})", .selectedTarget = 5,
         .line = "\nERROR: Access Disk Drive Failed!!!", .box = false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AspiMachine m(OnTargets("E", "000000000001", "[0]"), c.aspi);
        // No discovery runs here: record 0 is marked present and given its target by hand, which
        // is what BeginRun works from.
        m.device.table.records[0].present = 1;
        m.device.table.records[0].aspiTarget = c.selectedTarget;
        EXPECT_FALSE(m.Aspi().BeginRun());
        EXPECT_EQ(m.log.text, c.line);
        EXPECT_EQ(m.ui.boxes.size(), c.box ? 1u : 0u);
        ExpectNothingLeftOpen(m.platform);
    }
    // A missing library at run start goes to the log only, unlike discovery, which also wrote to
    // the console.
    AspiMachine none(OnTargets("E", "000000000001", "[0]"), nullptr);
    EXPECT_FALSE(none.Aspi().BeginRun());
    EXPECT_EQ(none.log.text, "\nLoad WNASPI32.DLL or Get Function Address Fail!!!");
    EXPECT_TRUE(none.console.empty());
}

// A library that accepts one kind of request and never completes it; everything else is the
// emulated machine's.
class SwallowingPlatform : public emulator::EmulatedPlatform {
public:
    SwallowingPlatform(emulator::Scenario scenario, uint8_t swallowedOpcode)
        : EmulatedPlatform(std::move(scenario)), opcode_(swallowedOpcode) {}
    // The byte at CdbByte + 1 is compared with the chosen opcode. A matching request is kept alive
    // in swallowed_ and reported as pending, so nothing ever completes it.
    uint8_t SendAspi32Command(std::unique_ptr<platform::AspiRequest> request) override {
        if (request->srb[platform::AspiSrb::CdbByte + 1] == opcode_) {
            swallowed_.push_back(std::move(request));
            return platform::AspiSrb::StatusPending;
        }
        return EmulatedPlatform::SendAspi32Command(std::move(request));
    }

private:
    uint8_t opcode_;
    // Owns every swallowed request until the platform is destroyed.
    std::vector<std::unique_ptr<platform::AspiRequest>> swallowed_;
};

TEST(AspiTransport, ARequestThatNeverCompletesOrIsRefusedFails) {
    const json scenario =
        Scenario(OnTargets("E", "000000000001", "[0]"), R"(["C"])", R"("os": "winme", "aspi": {"adapters": 1})");
    // Refused at submission: the command fails at once, without a single wait.
    {
        // With this fault the EnterIsp below is refused and the one after it is not.
        AspiMachine m(OnTargets("E", "000000000001", "[0]", R"("faults": {"refuse": {"EnterIsp": [1]}})"));
        ASSERT_EQ(m.Discover(), DiscoveryResult::Found);
        const auto run = m.Aspi().BeginRun();
        ASSERT_TRUE(run);
        const size_t sleepsBefore = m.platform.Sleeps().size();
        EXPECT_FALSE(m.Aspi().EnterIsp());
        EXPECT_EQ(m.platform.Sleeps().size(), sleepsBefore);
        EXPECT_TRUE(m.Aspi().EnterIsp()) << "the next one goes through";
    }
    // Accepted and never completed: the wait ends after the completion time-out.
    {
        // Built by hand rather than through AspiMachine, because SwallowingPlatform must take the
        // place of the emulated platform; ChooseLine puts state on the ASPI line.
        testing::RecordingUi ui;
        ui::UpdateLog log;
        DeviceState state;
        testing::ChooseLine(state, Line::Aspi);
        // Requests whose compared byte is 0xB0 are swallowed, and GetIspStatus below is expected
        // to send one.
        SwallowingPlatform platform(emulator::ParseScenario(scenario, "."), 0xB0);
        Transports transports(DeviceContext{platform, ui, log, state});
        ASSERT_EQ(DiscoverDevices(transports, testing::DefaultIdentities()), DiscoveryResult::Found);
        auto& aspi = static_cast<AspiTransport&>(transports.Get(TransportKind::Aspi));
        const auto run = aspi.BeginRun();
        ASSERT_TRUE(run);
        const size_t sleepsBefore = platform.Sleeps().size();
        uint8_t status = 0x77;
        EXPECT_FALSE(aspi.GetIspStatus(status));
        uint32_t waited = 0;
        // Only sleeps after sleepsBefore are summed, so waits during discovery and BeginRun are
        // left out. The total must equal CompletionTimeoutMs exactly.
        for (size_t i = sleepsBefore; i < platform.Sleeps().size(); ++i) waited += platform.Sleeps()[i];
        EXPECT_EQ(waited, AspiTransport::CompletionTimeoutMs);
    }
}

} // namespace
} // namespace kestrel::device
