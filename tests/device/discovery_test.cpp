/*
 * Drives discovery through the NT pass-through transport against emulated sessions built from
 * scenario text, then checks the device table that results: record count, order, letters, serials,
 * the copied information block and the selected device. An EmulatedSession bundles the device
 * state, the emulated platform with its handle count, the request trace, the transports and the
 * log; most tests call Discover and then read m.device.table. FillDeviceRecord is also driven
 * alone on a cleared table, and the last tests cover opening the drive before and after discovery
 * and dispatch when the system kind has no transport.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "device/Discovery.h"
#include "device/NtPassThroughTransport.h"
#include "tests/device/ScenarioText.h"

namespace kestrel::device {
namespace {

TEST(PassThroughDiscovery, OneReaderWithFourSlotsIsOneRecord) {
    // Four letters on one reader give one record whose slotCount is 4, not four records.
    EmulatedSession m(Scenario(Reader("EFGH", "000000000001")));
    m.device.table.selectedDevice = 3; // a discovery always leaves the first device selected
    EXPECT_EQ(m.Discover(), DiscoveryResult::Found);
    EXPECT_EQ(m.device.table.deviceCount, 1);
    EXPECT_EQ(m.device.table.records[0].slotCount, 4);
    EXPECT_EQ(m.Letters(0), "EFGH");
    // The table-wide slotCount equals that of record 0, the device left selected.
    EXPECT_EQ(m.device.table.slotCount, 4);
    EXPECT_EQ(m.device.table.selectedDevice, 0);
    EXPECT_FALSE(m.device.table.records[1].present);
    ExpectNothingLeftOpen(m.platform);
}

TEST(PassThroughDiscovery, ReadersAreToldApartBySerial) {
    struct Case {
        const char* name;
        std::string readers;
        int deviceCount;
        std::vector<std::string> letters; // per record
    };
    // Builds eleven readers lettered D to N with serials SERIAL000000 to SERIAL000010; the 13-byte
    // buffer holds the 12 serial characters and the terminating NUL.
    std::string eleven;
    for (int i = 0; i < 11; ++i) {
        char serial[13];
        std::snprintf(serial, sizeof serial, "SERIAL%06d", i);
        eleven += (i ? "," : "") + Reader(std::string(1, static_cast<char>('D' + i)), serial);
    }
    // The readers are listed GH before EF yet come out EF first, so records follow the first drive
    // letter; a six-letter reader keeps five letters; of the eleven readers only D to M are
    // recorded and the one lettered N is dropped.
    const Case cases[] = {
        {"two readers in the order of their first letters", Reader("GH", "BBBBBBBBBBBB") + "," + Reader("EF", "AAAAAAAAAAAA"),
         2, {"EF", "GH"}},
        {"a sixth letter of one reader is not recorded", Reader("DEFGHI", "000000000001"), 1, {"DEFGH"}},
        {"an eleventh reader is ignored", eleven, 10, {"D", "E", "F", "G", "H", "I", "J", "K", "L", "M"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EmulatedSession m(Scenario(c.readers));
        EXPECT_EQ(m.Discover(), DiscoveryResult::Found);
        EXPECT_EQ(m.device.table.deviceCount, c.deviceCount);
        // Only the records named in the case are compared; later records are not checked.
        for (size_t i = 0; i < c.letters.size(); ++i) EXPECT_EQ(m.Letters(static_cast<int>(i)), c.letters[i]);
    }
}

TEST(PassThroughDiscovery, WhichDrivesAreReaders) {
    struct Case {
        const char* name;
        nlohmann::json scenario;
        DiscoveryResult result;
        int deviceCount;
    };
    // A reader is recognised by its inquiry product text, not its revision; a fault on the first
    // ReadDeviceInfo call drops that drive while reader F is still found; with no readers and only
    // disks C and D nothing is found.
    const Case cases[] = {
        {"another revision text is accepted",
         Scenario(Reader("E", "000000000001", R"("inquiry": {"vendor": "        ", "product": "USB Reader      ", "revision": "02.B"})")),
         DiscoveryResult::Found, 1},
        {"another product text is not",
         Scenario(Reader("E", "000000000001", R"("inquiry": {"vendor": "        ", "product": "USB Writer      ", "revision": "01.A"})")),
         DiscoveryResult::NoneFound, 0},
        {"a drive failing the information read is skipped",
         Scenario(Reader("E", "000000000001", R"("faults": {"fail": {"ReadDeviceInfo": [1]}})") + "," +
                  Reader("F", "000000000002")),
         DiscoveryResult::Found, 1},
        {"ordinary disks only", Scenario("", R"(["C", "D"])"), DiscoveryResult::NoneFound, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EmulatedSession m(c.scenario);
        EXPECT_EQ(m.Discover(), c.result);
        EXPECT_EQ(m.device.table.deviceCount, c.deviceCount);
        ExpectNothingLeftOpen(m.platform);
    }
}

TEST(PassThroughDiscovery, RecordCarriesTheInformationBlock) {
    // The vid and pid texts are stored as two bytes each, 1234 becoming 0x12 0x34; the hardware
    // text 611843 is recorded as HardwareVersion1 and also kept as the family code.
    EmulatedSession m(Scenario(Reader("E", "ABCDEFGHIJKL",
                              R"("manufacturer": "Maker", "productName": "Card Reader", "vid": "1234", "pid": "5678",)"
                              R"( "hardwareRevision": "611843", "firmwareVersion": "0102030406150101",)"
                              R"( "msRevision": "verM1.3a")")));
    ASSERT_EQ(m.Discover(), DiscoveryResult::Found);
    const auto& r = m.device.table.records[0];
    EXPECT_EQ(m.Serial(0), "ABCDEFGHIJKL");
    // Only the first five bytes of the manufacturer field are compared, so whatever follows Maker
    // in the field is not checked.
    EXPECT_EQ(std::string(r.stringManufacturer.begin(), r.stringManufacturer.begin() + 5), "Maker");
    EXPECT_EQ(r.vendorId, (std::array<uint8_t, 2>{0x12, 0x34}));
    EXPECT_EQ(r.productId, (std::array<uint8_t, 2>{0x56, 0x78}));
    EXPECT_EQ(r.hardwareRevision, HardwareVersion1);
    EXPECT_EQ(std::string(r.msFirmwareVersion.begin(), r.msFirmwareVersion.end()), "verM1.3a");
    EXPECT_EQ(r.firmwareVersion[0], 0x01);
    EXPECT_EQ(m.device.familyCode, "611843");
}

TEST(FillDeviceRecord, UnknownHardwareIsNormalisedToZero) {
    struct Case {
        std::array<uint8_t, 3> hw;
        std::array<uint8_t, 3> recorded;
        const char* familyCode;
    };
    // Five of the seven codes are kept as given; 611348 and 123456 are recorded as zeros, while
    // familyCode still holds the six hex digits of the bytes as read.
    const Case cases[] = {
        {{0x61, 0x18, 0x43}, {0x61, 0x18, 0x43}, "611843"},
        {{0x61, 0x38, 0x99}, {0x61, 0x38, 0x99}, "613899"},
        {{0x61, 0x13, 0x47}, {0x61, 0x13, 0x47}, "611347"},
        {{0x61, 0x13, 0x48}, {0, 0, 0}, "611348"}, // the code built before normalising stays
        {{0x58, 0x07, 0x41}, {0x58, 0x07, 0x41}, "580741"},
        {{0x56, 0x40, 0x00}, {0x56, 0x40, 0x00}, "564000"},
        {{0x12, 0x34, 0x56}, {0, 0, 0}, "123456"},
    };
    for (const auto& c : cases) {
        DeviceState state;
        // FillDeviceRecord runs directly on a cleared table with index 2, without any discovery,
        // and must fill records[2] and mark it present.
        ClearDeviceTable(state);
        DeviceInfoBlock block = EmptyInfoBlock();
        // Only the three hardware bytes are set in an otherwise empty block, starting at
        // InfoBlock::HardwareRevision.
        for (size_t i = 0; i < 3; ++i) block[InfoBlock::HardwareRevision + i] = c.hw[i];
        FillDeviceRecord(state, block, 2);
        EXPECT_EQ(state.table.records[2].hardwareRevision, c.recorded) << c.familyCode;
        EXPECT_EQ(state.familyCode, c.familyCode);
        EXPECT_EQ(state.table.records[2].present, 1u);
    }
}

TEST(PassThroughTransport, OpenSelectedDriveNeedsAPresentRecord) {
    EmulatedSession m(Scenario(Reader("E", "000000000001")));
    auto& nt = static_cast<NtPassThroughTransport&>(m.transports.Get(TransportKind::NtPassThrough));
    // Before discovery no record is present, so opening fails and the trace must hold no open
    // request at all.
    EXPECT_FALSE(nt.OpenSelectedDrive());
    EXPECT_EQ(m.trace.str().find("\"open\""), std::string::npos) << "nothing may be opened";
    ASSERT_EQ(m.Discover(), DiscoveryResult::Found);
    EXPECT_TRUE(nt.OpenSelectedDrive());
    EXPECT_EQ(m.platform.OpenHandleCount(), 1);
    nt.CloseTransport();
    ExpectNothingLeftOpen(m.platform);
}

TEST(PassThroughTransport, IspCommandsNeedScsiStatusZero) {
    // The fault list [2] fails only the second GetIspStatus call, which the second status read
    // below depends on.
    EmulatedSession m(Scenario(Reader("E", "000000000001", R"("faults": {"fail": {"GetIspStatus": [2]}})")));
    ASSERT_EQ(m.Discover(), DiscoveryResult::Found);
    auto& nt = static_cast<NtPassThroughTransport&>(m.transports.Get(TransportKind::NtPassThrough));
    ASSERT_TRUE(nt.OpenSelectedDrive());
    std::vector<uint8_t> image(512, 0x11);
    // Outside the loader the transfer reaches the drive but ends with a non-zero SCSI status.
    EXPECT_FALSE(nt.TransferCode(TransferMode::Program, image.data(), 512, 512));
    // After entering the loader the same 512-byte transfer succeeds, even though a status read
    // failed in between.
    EXPECT_TRUE(nt.EnterIsp());
    uint8_t status = 0;
    EXPECT_TRUE(nt.GetIspStatus(status));
    EXPECT_EQ(status, StatusLoaderRunning);
    EXPECT_FALSE(nt.GetIspStatus(status)) << "the second status read fails at the transport";
    EXPECT_TRUE(nt.TransferCode(TransferMode::Program, image.data(), 512, 512));
    nt.CloseTransport();
}

TEST(Dispatch, UnsupportedSystemDoesNothing) {
    EmulatedSession m(Scenario(Reader("E", "000000000001")));
    m.device.osKind = OsKind::Unsupported;
    // With OsKind::Unsupported no transport is opened, discovery reports NoneFound and the trace
    // stays empty, so no request reaches the platform.
    EXPECT_EQ(OpenTransport(m.transports), OpenResult::Failed);
    EXPECT_EQ(m.Discover(), DiscoveryResult::NoneFound);
    EXPECT_EQ(m.transports.Active(), nullptr) << "no transport to count with";
    EXPECT_EQ(m.trace.str(), "");
}

TEST(Dispatch, PassThroughHasNoDriverToOpen) {
    EmulatedSession m(Scenario(Reader("E", "000000000001")));
    // The pass-through has no driver to open, so OpenTransport fails, yet an active transport
    // exists and counts zero devices before discovery.
    EXPECT_EQ(OpenTransport(m.transports), OpenResult::Failed);
    EXPECT_EQ(m.transports.Active()->GetDeviceCount(), 0);
    // Text appended before discovery must be gone afterwards.
    m.log.AppendLine("old text");
    m.Discover();
    EXPECT_EQ(m.log.text, "") << "discovery empties the report";
}

} // namespace
} // namespace kestrel::device
