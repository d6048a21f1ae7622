/*
 * Tests discovery and the transport through the USB 1.1 and USB 2.0 port drivers on an emulated
 * Windows 98 session with one ordinary disk C. PortMachine picks the driver line from the driver
 * file name, opens the port driver before discovering, and Functions reads the port function
 * numbers back from the JSON trace so each test can check the exact request sequence. The tests
 * cover counting, identification, drive letters read from registry keys built by DriveLetterKey,
 * the USB 2.0 version record, stopping at a silent controller and handle ownership.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/PortDriverTransport.h"
#include "tests/device/ScenarioText.h"
#include "tests/support/TraceLines.h"

namespace kestrel::device {
namespace {

using nlohmann::json;

// The identity the USB 1.1 port driver's registry keys are made for.
const std::string PortIdentity = R"("inquiry": {"vendor": "        ", "product": "USB DISK DRIVER ", "revision": "0.01"})";

// Windows 98 with a port driver chosen and opened, as the window opens it before discovery.
struct PortMachine : EmulatedSession {
    // QM20DISK.PDR selects the USB 2.0 line; any other file name, an unknown one included, selects
    // the USB 1.1 line.
    explicit PortMachine(const std::string& readers, const std::string& driver = "QMDKPDRV.PDR")
        : EmulatedSession(Scenario(readers, R"(["C"])", R"("os": "win98", "drivers": [")" + driver + R"("])"),
                          driver == "QM20DISK.PDR" ? Line::PortDriver20 : Line::PortDriver) {}
    // A failed open is reported by the EXPECT, but discovery still runs.
    DiscoveryResult OpenAndDiscover() {
        EXPECT_TRUE(OpenPortDriver());
        return Discover();
    }
    // The function numbers of the port requests in the trace, in order (3: a CDB packet).
    std::vector<int> Functions() const {
        std::vector<int> out;
        for (const auto& j : testing::JsonLines(trace.str())) {
            // Trace lines with no via, or another via, are skipped.
            if (j.value("via", "") == "port") out.push_back(j["function"]);
        }
        return out;
    }
    PortDriverTransportBase& Port(TransportKind kind) {
        return static_cast<PortDriverTransportBase&>(transports.Get(kind));
    }
};

// Gives the first n letters of EFGHIJ; an n above 6 still yields all six.
std::string Slots(int n) { return std::string("EFGHIJ").substr(0, static_cast<size_t>(n)); }

TEST(PortDriverDiscovery, CountsIdentifiesAndReadsTheLettersFromTheRegistry) {
    PortMachine m(Reader("EF", "000000000001", PortIdentity) + "," + Reader("G", "000000000002", PortIdentity));
    ASSERT_EQ(m.OpenAndDiscover(), DiscoveryResult::Found);
    EXPECT_EQ(m.device.table.deviceCount, 2);
    EXPECT_EQ(m.device.table.selectedDevice, 0);
    EXPECT_EQ(m.Letters(0), "EF");
    EXPECT_EQ(m.Letters(1), "G");
    EXPECT_EQ(m.Serial(1), "000000000002");
    // Count, then per controller: slots, information (first form), version.
    EXPECT_EQ(m.Functions(), (std::vector<int>{10, 11, 31, 26, 11, 31, 26}));
    EXPECT_EQ(m.platform.OpenHandleCount(), 1) << "the USB 1.1 driver stays open";
    CloseTransport(m.transports);
    ExpectNothingLeftOpen(m.platform);
}

TEST(PortDriverDiscovery, CountingAssumptions) {
    std::string many;
    // Two hundred readers with empty slot lists give a count of 200, which ends like a failed
    // count: one controller with one slot.
    for (int i = 0; i < 200; ++i) many += std::string(i ? "," : "") + R"({"slots": []})";
    // In the six-slot case the first controller gets only its slot query, 11, and no information
    // or version request, while K's controller is probed fully with 11, 31 and 26.
    const struct {
        const char* name;
        std::string readers;
        uint8_t deviceCount;
        std::vector<int> functions;
        bool firstPresent;
        uint8_t firstSlots;
    } cases[] = {
        // A failed count (or a count of 0) is one controller with one slot, probed without 11.
        {.name = "count fails",
         .readers = Reader("EF", "000000000001", PortIdentity + R"(, "faults": {"fail": {"GetDeviceCount": [1]}})"),
         .deviceCount = 1, .functions = {10, 31, 26}, .firstPresent = true, .firstSlots = 1},
        {.name = "count of 200", .readers = many,
         .deviceCount = 1, .functions = {10, 31, 26}, .firstPresent = true, .firstSlots = 1},
        // Six slots do not fit a record: the controller is left out, but counted.
        {.name = "six slots",
         .readers = Reader(Slots(6), "000000000001", PortIdentity) + "," + Reader("K", "000000000002", PortIdentity),
         .deviceCount = 2, .functions = {10, 11, 11, 31, 26}, .firstPresent = false, .firstSlots = 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PortMachine m(c.readers);
        ASSERT_EQ(m.OpenAndDiscover(), DiscoveryResult::Found);
        EXPECT_EQ(m.device.table.deviceCount, c.deviceCount);
        EXPECT_EQ(m.Functions(), c.functions);
        // present is compared as a flag, so any non-zero value counts.
        EXPECT_EQ(m.device.table.records[0].present != 0, c.firstPresent);
        EXPECT_EQ(m.device.table.records[0].slotCount, c.firstSlots);
    }
}

TEST(PortDriverDiscovery, FiveLettersFillTheirPlacesAndNothingBehindThem) {
    // Five letters exactly fill the five-byte driveLetters field.
    PortMachine m(Reader(Slots(5), "000000000001", PortIdentity + R"(, "manufacturer": "Maker")"));
    ASSERT_EQ(m.OpenAndDiscover(), DiscoveryResult::Found);
    const auto& r = m.device.table.records[0];
    EXPECT_EQ(std::string(r.driveLetters.begin(), r.driveLetters.end()), "EFGHI");
    EXPECT_EQ(std::string(r.stringManufacturer.begin(), r.stringManufacturer.begin() + 5), "Maker");
}

TEST(PortDriverDiscovery, AnotherIdentityGetsNoLetters) {
    PortMachine m(Reader("EF", "000000000001")); // "USB Reader": the driver's keys are not its
    ASSERT_EQ(m.OpenAndDiscover(), DiscoveryResult::Found);
    // The slot count is still read from the driver; only the letters stay zero.
    EXPECT_EQ(m.device.table.records[0].slotCount, 2);
    EXPECT_EQ(m.device.table.records[0].driveLetters, (std::array<uint8_t, 5>{}));
}

TEST(PortDriverDiscovery, VersionEndingIn0707IsTheUsb20Version) {
    const struct {
        const char* usb20;
        std::array<uint8_t, 8> recorded;
    } cases[] = {
        {"0210000512310707", {0x02, 0x10, 0x00, 0x05, 0x12, 0x31, 0x07, 0x07}},
        {"0000000000000000", {}},
    };
    // A version ending in 07 07 is stored as the eight bytes of its sixteen hex digits,
    // 0210000512310707 giving 02 10 00 05 12 31 07 07.
    for (const auto& c : cases) {
        PortMachine m(Reader("E", "000000000001", PortIdentity + R"(, "usb20FirmwareVersion": ")" + c.usb20 + "\""));
        ASSERT_EQ(m.OpenAndDiscover(), DiscoveryResult::Found);
        EXPECT_EQ(m.device.table.records[0].usb20FirmwareVersion, c.recorded) << c.usb20;
    }
}

TEST(PortDriverDiscovery, StopsWhereAControllerStopsAnswering) {
    // On USB 1.1 the first controller fails both information forms (31, then 1) and its version
    // (26), and discovery stops with open status 2; on USB 2.0 one failed CDB packet (3) stops it
    // with status 1. In neither case is controller F asked anything.
    const struct {
        const char* name;
        const char* driver;
        std::string faults;
        uint8_t openStatus;
        std::vector<int> functions;
    } cases[] = {
        {.name = "USB 1.1: neither block nor version", .driver = "QMDKPDRV.PDR",
         .faults = R"("faults": {"fail": {"ReadDeviceInfo": [1, 2], "ReadFirmwareVersion": [1]}})",
         .openStatus = 2, .functions = {10, 11, 31, 1, 26}},
        {.name = "USB 2.0: no block", .driver = "QM20DISK.PDR",
         .faults = R"("faults": {"fail": {"ReadDeviceInfo": [1]}})", .openStatus = 1, .functions = {1, 2, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PortMachine m(Reader("E", "000000000001", PortIdentity + ", " + c.faults) + "," +
                          Reader("F", "000000000002", PortIdentity),
                      c.driver);
        const auto result = m.OpenAndDiscover();
        EXPECT_EQ(result, DiscoveryResult::Stopped);
        // OpenStatusOf maps the Stopped result to a status that depends on the active transport's
        // kind.
        EXPECT_EQ(OpenStatusOf(result, m.transports.Active()->Kind()), c.openStatus);
        EXPECT_EQ(m.Functions(), c.functions);
        ExpectNothingLeftOpen(m.platform);
        EXPECT_EQ(m.device.table.selectedDevice, 0);
    }
}

TEST(PortDriverDiscovery, BlocklessControllerKeepsItsVersionAndStaysEmpty) {
    // Both information forms fail but the version answers, so the controller is still found, its
    // record stays absent with one slot, and the version remains in the transport's identified
    // block.
    PortMachine m(Reader("E", "000000000001", PortIdentity + R"(, "faults": {"fail": {"ReadDeviceInfo": [1, 2]}})"));
    ASSERT_EQ(m.OpenAndDiscover(), DiscoveryResult::Found);
    EXPECT_EQ(m.device.table.records[0].present, 0u);
    EXPECT_EQ(m.device.table.records[0].slotCount, 1);
    const auto& port = static_cast<PortDriverTransport&>(m.transports.Get(TransportKind::PortDriver));
    EXPECT_EQ(port.IdentifiedBlock()[InfoBlock::FirmwareVersion], 0x01) << "the version record in the block";
}

TEST(PortDriver20Discovery, CdbPacketsAndTheHandleClosedAtTheEnd) {
    const std::string identity = R"("inquiry": {"vendor": "VEND    ", "product": "CARD READER     ", "revision": "1.00"})";
    // The USB 2.0 line finds letters for an identity other than PortIdentity; its sequence is
    // count 1, slots 2, then one CDB packet 3.
    PortMachine m(Reader("EF", "000000000001", identity), "QM20DISK.PDR");
    ASSERT_EQ(m.OpenAndDiscover(), DiscoveryResult::Found);
    EXPECT_EQ(m.Letters(0), "EF");
    EXPECT_EQ(m.Functions(), (std::vector<int>{1, 2, 3}));
    // Unlike the USB 1.1 driver, this line leaves no handle open after discovery.
    ExpectNothingLeftOpen(m.platform);
}

TEST(PortDriverKeys, BuiltFromTheRecord) {
    PortMachine m(Reader("E", "000000000001"));
    DeviceRecord r;
    std::memcpy(r.inquiryVendor.data(), "        ", 8);
    std::memcpy(r.inquiryProduct.data(), "USB DISK DRIVER ", 16);
    std::memcpy(r.inquiryRevision.data(), "0.01", 4);
    std::memcpy(r.stringSerial.data(), "A1B2C3\0\0\0\0\0\0", 12);
    r.vendorId = {0x12, 0x34};
    r.productId = {0x56, 0x78};
    // The second argument ends the key as two digits after the serial up to its first NUL, 3
    // giving 03 and 0 giving 00.
    const auto port = m.Port(TransportKind::PortDriver).DriveLetterKey(r, 3);
    const auto usb20 = m.Port(TransportKind::PortDriver20).DriveLetterKey(r, 0);
    // Spaces in the vendor and product become underscores, so eight blank vendor bytes give eight
    // underscores.
    EXPECT_EQ(port, "Enum\\SCSI\\________USB_DISK_DRIVER_0\\QMSYSDRV&DISK&0000USB&VID_1234&PID_5678&A1B2C303");
    EXPECT_EQ(usb20, "Enum\\SCSI\\________USB_DISK_DRIVER_0\\QM20SYSD&DISK&0000USB&VID_1234&PID_5678&A1B2C300");
    // The first 36 characters run up to and including the backslash after the inquiry name (10 +
    // 25 + 1); the two lines differ from the driver name on.
    EXPECT_EQ(usb20.substr(0, 36), port.substr(0, 36));

    r.vendorId = {0xAB, 0xCD};
    r.productId = {0x0E, 0xF0};
    // Vendor and product ids appear as lower-case hex, 0xAB 0xCD giving abcd and 0x0E 0xF0 giving
    // 0ef0.
    EXPECT_NE(m.Port(TransportKind::PortDriver).DriveLetterKey(r, 0).find("&VID_abcd&PID_0ef0&"), std::string::npos);
}

TEST(PortDriverTransport, OpensExclusivelyAndOnlyOneHandleAtATime) {
    PortMachine m(Reader("E", "000000000001", PortIdentity));
    ASSERT_EQ(OpenTransport(m.transports), OpenResult::Opened);
    // While the transport holds the driver, another CreateFile on the device name must fail.
    EXPECT_EQ(m.platform.CreateFile("\\\\.\\QMDKPDRV", 0, 0, 0), platform::InvalidHandle) << "a second opener";
    EXPECT_EQ(OpenTransport(m.transports), OpenResult::Opened) << "our own handle is given back first";
    EXPECT_EQ(m.platform.OpenHandleCount(), 1);
    CloseTransport(m.transports);
    ExpectNothingLeftOpen(m.platform);

    // With a driver file name the scenario does not provide, opening fails.
    m.device.driver.driverFileName = "NOPE.PDR";
    EXPECT_EQ(OpenTransport(m.transports), OpenResult::Failed);
}

} // namespace
} // namespace kestrel::device
