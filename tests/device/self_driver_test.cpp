/*
 * Tests the self-driver transport on an emulated Windows 2000 session. It checks how a driver file
 * name becomes a device name, that the driver is held exclusively, that discovery uses inquiries
 * and FF-prefixed vendor CDBs, and what the device and slot counts return. SelfDriverMachine
 * builds the scenario text and collects console output into a vector. It also pulls the
 * pass-through CDBs out of the trace, so tests compare the exact command sequence and not only
 * results. A change in command order or count on the wire therefore fails here even when discovery
 * still succeeds.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/DriverDeviceName.h"
#include "device/NtPassThroughTransport.h"
#include "device/SelfDriverTransport.h"
#include "tests/device/ScenarioText.h"
#include "tests/support/TraceLines.h"

namespace kestrel::device {
namespace {

using nlohmann::json;

// Windows 2000 with the self driver chosen; drivers and busy drivers as the scenario says.
struct SelfDriverMachine : EmulatedSession {
    // readers is a JSON fragment, while drivers and busy are JSON arrays spliced into the scenario
    // text. By default the driver is installed and nothing holds it busy. Passing "[]" as drivers
    // gives the driver-absent machine used further down.
    explicit SelfDriverMachine(const std::string& readers, const std::string& drivers = R"(["DARIVA.SYS"])",
                               const std::string& busy = "[]")
        : EmulatedSession(Scenario(readers, R"(["C"])",
                                   R"("os": "win2k", "drivers": )" + drivers + R"(, "busyDrivers": )" + busy),
                          Line::SelfDriver) {
        // Console output is captured line by line so tests can compare the exact messages printed
        // when loading the driver fails.
        platform.SetConsoleSink([this](std::string_view text) { console.emplace_back(text); });
    }
    // The downcast relies on the transport registered under TransportKind::SelfDriver being a
    // SelfDriverTransport, which the Line::SelfDriver session is expected to provide.
    SelfDriverTransport& Self() { return static_cast<SelfDriverTransport&>(transports.Get(TransportKind::SelfDriver)); }
    // The CDBs of the pass-through requests in the trace, in order.
    std::vector<std::string> Cdbs() const {
        std::vector<std::string> out;
        // An empty filter keeps every pass-through request. Each entry's cdb field is a hex
        // string, padded as the expected vectors below show.
        for (const auto& j : testing::PassThroughRequests(trace.str(), "")) out.push_back(j["cdb"]);
        return out;
    }
    std::vector<std::string> console;
};

// Only a name of at most 14 characters before the first dot yields a device. A 15-character name,
// no dot, nothing before the dot, or an empty string all leave the bare prefix. With several dots,
// the part before the first dot is used.
TEST(DriverDeviceName, IsTheFileNameBeforeItsFirstDot) {
    const struct {
        const char* file;
        const char* name;
    } cases[] = {
        {"DARIVA.SYS", "\\\\.\\DARIVA"},
        {"ABCDEFGHIJKLMN.SYS", "\\\\.\\ABCDEFGHIJKLMN"}, // 14 characters
        {"ABCDEFGHIJKLMNO.SYS", "\\\\.\\"},              // 15
        {"DARIVA", "\\\\.\\"},                           // no dot
        {".SYS", "\\\\.\\"},                             // nothing before it
        {"A.B.C", "\\\\.\\A"},
        {"", "\\\\.\\"},
    };
    for (const auto& c : cases) EXPECT_EQ(DriverDeviceName(c.file), c.name) << c.file;
}

// "DARIVA" has no dot, so its device name is the bare prefix and the open fails with one console
// line. Restoring the ".SYS" name makes the same transports open.
TEST(SelfDriverTransport, AnUnnamedDeviceFailsToOpenWithTheConsoleLine) {
    SelfDriverMachine m(Reader("E", "000000000001"));
    m.device.driver.driverFileName = "DARIVA";
    EXPECT_EQ(OpenTransport(m.transports), OpenResult::Failed);
    EXPECT_EQ(m.console, std::vector<std::string>{"Loading DarIVA.Sys is Failed!\n"});
    m.device.driver.driverFileName = "DARIVA.SYS";
    EXPECT_EQ(OpenTransport(m.transports), OpenResult::Opened);
    ExpectNothingLeftOpen(m.platform, "the presence check closes the driver again");
}

TEST(SelfDriverTransport, DriverIsOpenedExclusively) {
    SelfDriverMachine m(Reader("E", "000000000001"));
    {
        // While the run object lives, the driver is held without sharing, so a second CreateFile
        // on its device name fails. Leaving the block releases it, which the following checks
        // confirm.
        const auto run = m.Self().BeginRun();
        ASSERT_TRUE(run);
        EXPECT_EQ(m.platform.CreateFile("\\\\.\\DARIVA", 0, 0, 0), platform::InvalidHandle) << "a second opener";
    }
    ExpectNothingLeftOpen(m.platform);
    EXPECT_TRUE(m.console.empty());

    // Here the driver is installed but listed as busy. Both OpenTransport and BeginRun fail, the
    // log gets the error line, and two console lines are written, matching the two failed
    // attempts.
    SelfDriverMachine busy(Reader("E", "000000000001"), R"(["DARIVA.SYS"])", R"(["DARIVA.SYS"])");
    EXPECT_EQ(OpenTransport(busy.transports), OpenResult::Failed);
    EXPECT_FALSE(busy.Self().BeginRun());
    EXPECT_EQ(busy.log.text, "\nERROR: Loading DarIVA.Sys is Failed!!!");
    EXPECT_EQ(busy.console.size(), 2u);
}

// The reader's vendor and revision from its inquiry decide a match. Changing only the revision or
// only the vendor gives NoneFound.
TEST(SelfDriverDiscovery, TheRevisionIsPartOfTheIdentity) {
    const struct {
        const char* name;
        std::string reader;
        DiscoveryResult result;
    } cases[] = {
        {"01.A", Reader("E", "000000000001"), DiscoveryResult::Found},
        {"01.B", Reader("E", "000000000001", R"("inquiry": {"revision": "01.B"})"), DiscoveryResult::NoneFound},
        {"other vendor", Reader("E", "000000000001", R"("inquiry": {"vendor": "Generic "})"),
         DiscoveryResult::NoneFound},
    };
    for (const auto& c : cases) {
        SelfDriverMachine m(c.reader);
        // The identities of DEVICE.TXT do not matter to this transport.
        m.identities.a = Identity("Generic USB Reader      01.B");
        EXPECT_EQ(m.Discover(), c.result) << c.name;
        ExpectNothingLeftOpen(m.platform, c.name);
    }
}

// The scenario has drive C plus a reader on E and F and one on G. The expected sequence is one
// inquiry for C, then an inquiry followed by FF 13 for each of E, F and G: four inquiries and
// three FF 13s, seven CDBs in all.
TEST(SelfDriverDiscovery, ReadsTheBlockWithFF13AndFF03OnlyWhenItFails) {
    SelfDriverMachine m(Reader("EF", "000000000001") + "," + Reader("G", "000000000002"));
    ASSERT_EQ(m.Discover(), DiscoveryResult::Found);
    EXPECT_EQ(m.device.table.deviceCount, 2);
    EXPECT_EQ(m.Letters(0), "EF");
    EXPECT_EQ(m.Serial(1), "000000000002");
    for (const auto& cdb : m.Cdbs()) EXPECT_NE(cdb.substr(0, 4), "ff03") << "FF 13 succeeded";
    // C: is an ordinary disk: its inquiry is all it gets.
    EXPECT_EQ(m.Cdbs(), (std::vector<std::string>{"120000002400000000000000", "120000002400000000000000",
                                                  "ff136b2e1d94000001000000", "120000002400000000000000",
                                                  "ff136b2e1d94000001000000", "120000002400000000000000",
                                                  "ff136b2e1d94000001000000"}));

    // The fault list [1] fails the first ReadDeviceInfo, so FF 13 fails once and is followed by FF
    // 03, after which the serial is still recorded.
    SelfDriverMachine retried(Reader("E", "000000000001", R"("faults": {"fail": {"ReadDeviceInfo": [1]}})"));
    ASSERT_EQ(retried.Discover(), DiscoveryResult::Found);
    EXPECT_EQ(retried.Cdbs(), (std::vector<std::string>{"120000002400000000000000", "120000002400000000000000",
                                                        "ff136b2e1d94000001000000", "ff036b2e1d94000001000000"}));
    EXPECT_EQ(retried.Serial(0), "000000000001");
}

// With no driver installed, each FF form is sent exactly once, and the controller answers it with
// status 2. No device enters the table.
TEST(SelfDriverDiscovery, WithoutTheDriverTheReaderRejectsTheFFCdbsAndIsNotRecorded) {
    SelfDriverMachine m(Reader("E", "000000000001"), "[]");
    EXPECT_EQ(m.Discover(), DiscoveryResult::NoneFound);
    EXPECT_EQ(m.device.table.deviceCount, 0);
    for (const char* form : {"ff13", "ff03"}) {
        const auto requests = testing::PassThroughRequests(m.trace.str(), form);
        ASSERT_EQ(requests.size(), 1u) << form;
        EXPECT_EQ(requests[0]["scsiStatus"], 2) << form << ": check condition from the controller";
    }
}

// Without the driver, both counts are 0 and no CDB is sent. With the driver but no drive open, the
// count is still 0 and nothing reaches the wire.
TEST(SelfDriverTransport, CountsNeedTheDriverAndTheDriveHandle) {
    SelfDriverMachine absent(Reader("EF", "000000000001"), "[]");
    EXPECT_EQ(absent.Self().GetDeviceCount(), 0);
    EXPECT_EQ(absent.Self().GetSlotCount(), 0);
    EXPECT_TRUE(absent.Cdbs().empty()) << "no CDB without the driver";

    SelfDriverMachine m(Reader("EF", "000000000001") + "," + Reader("G", "000000000002"));
    EXPECT_EQ(m.Self().GetDeviceCount(), 0) << "no drive is open";
    EXPECT_TRUE(m.Cdbs().empty());
    // With a reader's drive open the counts are the driver's answers to FF 01 and FF 02 there.
    ASSERT_EQ(m.Discover(), DiscoveryResult::Found);
    ASSERT_TRUE(m.Self().OpenSelectedDrive());
    // Two readers are installed, and the selected reader has slots E and F, hence 2 and 2.
    EXPECT_EQ(m.Self().GetDeviceCount(), 2);
    EXPECT_EQ(m.Self().GetSlotCount(), 2);
    CloseTransport(m.transports);
    ExpectNothingLeftOpen(m.platform);
}

} // namespace
} // namespace kestrel::device
