/*
 * Runs the same firmware job checks as the emulated-session tests, against LoaderPlatform, a host
 * whose loader always answers success and which keeps the data of the last program and verify
 * transfers. The constructor fills the device table by hand, the way discovery would. The job is
 * called with the context alone. Tests read platform.programmed, platform.verified and
 * platform.opens where the other tests read flash or the trace. Failures come from refusing every
 * drive open or from changing the platform date.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "device/FamilyCode.h"
#include "device/Transports.h"
#include "tests/support/RecordingUi.h"
#include "tests/support/TempDir.h"
#include "tests/update/jobs_LoaderPlatform.h"
#include "update/FirmwareJobs.h"

namespace kestrel::update {
namespace {

using Revision = std::array<uint8_t, 3>;
// The same revisions as the emulated tests; SetReader stores one in the table and derives the
// family code from it.
constexpr Revision Hv1{0x61, 0x18, 0x43};
constexpr Revision GroupA{0x58, 0x07, 0x00};
constexpr Revision GroupB{0x57, 0x40, 0x00};
constexpr Revision GroupC{0x56, 0x00, 0x00};
constexpr Revision Other{0x61, 0x13, 0x47};

// The 56-character frame line and the programming job's framed title, as in the report checks.
const std::string Separator(56, '=');
const std::string ProgramHead = Separator + "\n==  Internal System Program Ver1.60             \n" + Separator;

class FirmwareJobTest : public ::testing::Test {
protected:
    // Declaration order matters: platform, ui, log and device must exist before transports, and
    // transports before context, since each is built from the ones declared above it.
    testing::TempDir dir;
    testing::RecordingUi ui;
    testing::LoaderPlatform platform;
    ui::UpdateLog log;
    device::DeviceState device;
    info::UpdateData data;
    UpdateState update;
    device::Transports transports{device::DeviceContext{platform, ui, log, device}};
    JobContext context{dir.Path(), transports, device, data, platform, ui, log, update};

    // One present reader on drive E under XP with the Other revision; tests then change the
    // revision, the drive flag or the date.
    FirmwareJobTest() {
        device.osKind = device::OsKind::WinXP;
        device.table.deviceCount = 1;
        device.table.records[0].present = 1;
        device.table.records[0].driveLetters[0] = 'E';
        SetReader(Other);
        std::strcpy(data.romCodeFile.data(), "FW.BIN");
        std::strcpy(data.addressFile.data(), "FW.adr");
    }

    // Sets what discovery would have filled: the record's revision and the family code derived
    // from it.
    void SetReader(const Revision& revision) {
        device.table.records[0].hardwareRevision = revision;
        device.familyCode = device::FamilyCodeOf(revision);
    }

    // The same patterned image as the emulated tests, with the type in byte 0 and the marker in
    // byte 1.
    std::vector<uint8_t> WriteImage(uint8_t type, uint8_t marker, size_t size = 4096) {
        std::vector<uint8_t> bytes(size);
        for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 31 + 1);
        bytes[0] = type;
        bytes[1] = marker;
        dir.WriteBytes("FW.BIN", bytes);
        return bytes;
    }

    // Three 32-bit little-endian words, 12 bytes in all.
    void WriteAddress(int32_t base, int32_t index, int32_t stride) {
        std::vector<uint8_t> bytes;
        for (int32_t v : {base, index, stride}) {
            for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
        }
        dir.WriteBytes("FW.adr", bytes);
    }

    // The job's working copy of the image, used to show nothing was personalised.
    std::vector<uint8_t> ImageHeld(size_t size) const {
        return {update.romImage.bytes.begin(), update.romImage.bytes.begin() + static_cast<std::ptrdiff_t>(size)};
    }

    // When fewer than size bytes were programmed, all of them are returned, so a short or missing
    // transfer fails the comparison instead of reading past the end.
    std::vector<uint8_t> Programmed(size_t size) const {
        if (platform.programmed.size() < size) return platform.programmed;
        return {platform.programmed.begin(), platform.programmed.begin() + static_cast<std::ptrdiff_t>(size)};
    }
};

TEST_F(FirmwareJobTest, ProgramsThePersonalisedImageAndAdvancesTheCounter) {
    // The same offsets as the emulated test apply: vid at 400 and 401, descriptor head at 862.
    SetReader(GroupC);
    auto expected = WriteImage(5, 0xFE);
    WriteAddress(256, 3, 200);
    dir.Write("SERIAL.TXT", "0x5 0x12 0x345");
    data.vid = 0x1234;
    data.vidValid = 1;

    EXPECT_TRUE(ProgramFirmwareJob(context));

    // vid at base + 6 + 138, the serial descriptor at base + 6 + 3 x 200.
    expected[400] = 0x34;
    expected[401] = 0x12;
    const std::string serial = "0AA330120345"; // 16 March 2026
    const uint8_t head[] = {26, 3};
    std::copy(std::begin(head), std::end(head), expected.begin() + 862);
    for (size_t i = 0; i < 12; ++i) {
        expected[864 + 2 * i] = static_cast<uint8_t>(serial[i]);
        expected[865 + 2 * i] = 0;
    }
    // platform.programmed holds the data of the last ProgramCode, so this compares what the loader
    // received.
    EXPECT_EQ(Programmed(expected.size()), expected);
    EXPECT_EQ(dir.Read("SERIAL.TXT"), "0xa 0x12 0x346 ");
    EXPECT_EQ(update.counters.success, 1u);
    const std::string report = ProgramHead + "\n==  CEM= 0x0a || PC= 0x12 || CNT= 0x0345" +
                               "\n==  ROMCODE = FW.BIN || VxD DRIVER =  \n" + Separator +
                               "\nSERIAL NUMBER: 0AA330120345\n" + Separator;
    EXPECT_EQ(log.text.substr(0, report.size()), report);
    EXPECT_TRUE(ui.boxes.empty());
}

// With every drive refusing to open the job fails before any transfer, and SERIAL.TXT keeps its
// text.
TEST_F(FirmwareJobTest, FailedRunLeavesSerialFileUntouched) {
    WriteImage(1, 0xFE);
    WriteAddress(256, 3, 200);
    dir.Write("SERIAL.TXT", "0x5 0x12 0x345");
    // Every CreateFile call now returns an invalid handle.
    platform.drivesOpen = false;

    EXPECT_FALSE(ProgramFirmwareJob(context));
    EXPECT_EQ(update.counters.success, 0u);
    EXPECT_EQ(dir.Read("SERIAL.TXT"), "0x5 0x12 0x345");
}

TEST_F(FirmwareJobTest, UserSerialIsReadButNeverAdvanced) {
    WriteImage(1, 0xFE);
    WriteAddress(256, 3, 200);
    // The user serial is only reported; the file must still exist.
    data.serialValid = 1;
    data.serialText = {'U', 'S', 'E', 'R'};

    // SERIAL.TXT is still required and validated.
    EXPECT_FALSE(ProgramFirmwareJob(context));
    EXPECT_EQ(ui.BoxTexts(), std::vector<std::string>{"Error!!!  Can Not Open Serial.txt !!!"});

    dir.Write("SERIAL.TXT", "0xa 0x12 0x345 ");
    // Once the file exists the run succeeds and writes the file back with the same text.
    EXPECT_TRUE(ProgramFirmwareJob(context));
    EXPECT_EQ(dir.Read("SERIAL.TXT"), "0xa 0x12 0x345 ");
    EXPECT_NE(log.text.find("\nSERIAL NUMBER: USER\n"), std::string::npos);
}

TEST_F(FirmwareJobTest, GroupAReaderFirstInTheRunKeepsTheStoredCounter) {
    SetReader(GroupA);
    WriteImage(3, 0xFE);
    dir.Write("SERIAL.TXT", "0xa 0x12 0x345 ");

    // Nothing is read from SERIAL.TXT first, yet the stored counter still advances from 0x345.
    EXPECT_TRUE(ProgramFirmwareJob(context));
    // Not read before programming: the report shows the zeros held in memory ...
    EXPECT_NE(log.text.find("\n==  CEM= 0x00 || PC= 0x00 || CNT= 0x0000\n"), std::string::npos);
    // ... but the stored counter moves on instead of being replaced by 0x1.
    EXPECT_EQ(dir.Read("SERIAL.TXT"), "0xa 0x12 0x346 ");

    // The second run advances from the saved value, 0x346 to 0x347.
    EXPECT_TRUE(ProgramFirmwareJob(context));
    EXPECT_EQ(dir.Read("SERIAL.TXT"), "0xa 0x12 0x347 ");
}

TEST_F(FirmwareJobTest, GroupAReaderDoesNotSaveOverAnUnreadableCounter) {
    SetReader(GroupA);
    WriteImage(3, 0xFE);
    dir.Write("SERIAL.TXT", "0xa 0x100 0x345 ");

    // An unreadable PC field still lets programming succeed, but the file is left alone and one
    // box is shown.
    EXPECT_TRUE(ProgramFirmwareJob(context));
    EXPECT_EQ(dir.Read("SERIAL.TXT"), "0xa 0x100 0x345 ");
    EXPECT_EQ(ui.BoxTexts(), std::vector<std::string>{"Error!!! CEM,PC,SERIAL Not Correct !!!"});
}

TEST_F(FirmwareJobTest, GroupsAAndBNeedNoAddressFile) {
    struct Case {
        Revision reader;
        uint8_t type;
        uint8_t marker;
    };
    // Both fixed image kinds are accepted without an address file and reach the loader exactly as
    // the file holds them.
    for (const Case& c : {Case{GroupA, 3, 0xFE}, Case{GroupB, 4, 0xFC}}) {
        SCOPED_TRACE(device::FamilyCodeOf(c.reader));
        SetReader(c.reader);
        const auto file = WriteImage(c.type, c.marker);
        dir.Write("SERIAL.TXT", "0xa 0x1 0x10 ");
        EXPECT_TRUE(ProgramFirmwareJob(context));
        EXPECT_EQ(Programmed(file.size()), file); // fixed kinds are programmed as the file holds them
        EXPECT_TRUE(ui.boxes.empty());
    }
}

TEST_F(FirmwareJobTest, GroupsAAndBRefuseImagesThatNeedAnAddress) {
    struct Case {
        Revision reader;
        uint8_t type;
        uint8_t marker;
        std::string message;
    };
    // Each pair is refused before any open; only the box text differs between cases.
    const Case cases[] = {
        {GroupA, 1, 0xFE, "nError!!! This Firmware not correct!!!"},
        {GroupA, 2, 0xFE, "nError!!! HardWare version not correct!!!"},
        {GroupB, 6, 0xFE, "nError!!! This Firmware not correct!!!"},
        {GroupB, 0x00, 0x00, "nError!!! This Firmware not correct!!!"},
    };
    dir.Write("SERIAL.TXT", "0xa 0x1 0x10 ");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message + " type " + std::to_string(c.type));
        ui.boxes.clear();
        SetReader(c.reader);
        const auto file = WriteImage(c.type, c.marker);

        EXPECT_FALSE(ProgramFirmwareJob(context));
        EXPECT_EQ(ui.BoxTexts(), std::vector<std::string>{c.message});
        EXPECT_EQ(ImageHeld(file.size()), file); // nothing was written without an address
        EXPECT_EQ(log.text.substr(log.text.size() - Separator.size() - 1), "\n" + Separator); // no report line
        // No CreateFile call was made, so the reader was never opened.
        EXPECT_EQ(platform.opens, 0);
    }
}

TEST_F(FirmwareJobTest, HardwareVersionOneTakesLowTwoImages) {
    SetReader(Hv1);
    WriteImage(0x12, 0xFE); // an older image by its whole type byte: only the descriptor is written
    // Base 100 with index and stride zero.
    WriteAddress(100, 0, 0);
    dir.Write("SERIAL.TXT", "0xa 0x1 0x10 ");
    EXPECT_TRUE(ProgramFirmwareJob(context));
    // The length byte 26 lands at 102 and the first serial character at 104.
    EXPECT_EQ(platform.programmed[102], 26);
    EXPECT_EQ(platform.programmed[104], '0');
}

TEST_F(FirmwareJobTest, MissingAddressFileEndsTheJobBeforeTheImage) {
    // Only the address error appears, so FW.adr is read before FW.BIN.
    EXPECT_FALSE(ProgramFirmwareJob(context)); // neither file exists
    EXPECT_EQ(ui.BoxTexts(), std::vector<std::string>{"Error!!! Can Not Open FW.adr String address file."});
    EXPECT_EQ(log.text, ProgramHead + "\nError!!! Can Not Open FW.adr String address file.");
}

TEST_F(FirmwareJobTest, EmptyImageEndsTheJob) {
    WriteAddress(0, 0, 0);
    dir.Write("FW.BIN", "");
    // The box and the log word the empty-image error differently.
    EXPECT_FALSE(ProgramFirmwareJob(context));
    EXPECT_EQ(ui.BoxTexts(), std::vector<std::string>{"Error!!! Problem reading file!!!"});
    EXPECT_EQ(log.text, ProgramHead + "\nError!!! Problem reading ROM code file!!!");
}

TEST_F(FirmwareJobTest, AddressOutsideTheImageIsRefusedBeforeAnyWrite) {
    const auto file = WriteImage(1, 0xFE);
    // Base 5000 lies past the 4096-byte image, so the job stops before the image is changed or the
    // reader opened.
    WriteAddress(5000, 0, 0);
    dir.Write("SERIAL.TXT", "0xa 0x1 0x10 ");

    EXPECT_FALSE(ProgramFirmwareJob(context));
    const std::string message = "Error!!! String address in FW.adr points outside the ROM code!!!";
    EXPECT_EQ(ui.BoxTexts(), std::vector<std::string>{message});
    EXPECT_EQ(log.text.substr(log.text.size() - message.size() - 1), "\n" + message);
    EXPECT_EQ(ImageHeld(file.size()), file);
    EXPECT_EQ(platform.opens, 0);
    EXPECT_EQ(dir.Read("SERIAL.TXT"), "0xa 0x1 0x10 ");
}

TEST_F(FirmwareJobTest, YearUpTo2000IsRefused) {
    const auto file = WriteImage(1, 0xFE);
    WriteAddress(256, 3, 200);
    dir.Write("SERIAL.TXT", "0xa 0x1 0x10 ");
    // The platform date drives the year check; a year of 2000 is refused before any serial is
    // logged.
    platform.date = {2000, 12, 31};

    EXPECT_FALSE(ProgramFirmwareJob(context));
    EXPECT_EQ(ui.BoxTexts(), std::vector<std::string>{"Error!!! Year too small, 2000"});
    EXPECT_EQ(log.text.find("SERIAL NUMBER"), std::string::npos);
    // A newline plus the 29-character message make up the last 30 characters.
    EXPECT_EQ(log.text.substr(log.text.size() - 30), "\nError!!! Year too small, 2000");
    EXPECT_EQ(ImageHeld(file.size()), file);
}

TEST_F(FirmwareJobTest, UnsupportedSystemRunsNoSequence) {
    WriteImage(1, 0xFE);
    WriteAddress(256, 3, 200);
    dir.Write("SERIAL.TXT", "0xa 0x1 0x10 ");
    // The system kind is changed after the constructor set XP, so the job fails with no box and no
    // drive opened.
    device.osKind = device::OsKind::Unsupported;

    EXPECT_FALSE(ProgramFirmwareJob(context));
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_EQ(platform.opens, 0);
    EXPECT_EQ(dir.Read("SERIAL.TXT"), "0xa 0x1 0x10 ");
}

TEST_F(FirmwareJobTest, VerifyComparesTheFileUnchanged) {
    // The verified data must equal this file as written.
    const auto file = WriteImage(1, 0xFE); // would be personalised by programming
    device.driver.driverFileName = "QM20DISK.PDR";

    EXPECT_TRUE(VerifyFirmwareJob(context)); // needs neither the address file nor SERIAL.TXT
    // verified may be longer than the file, so only its first 4096 bytes are compared with the
    // file as read.
    ASSERT_GE(platform.verified.size(), file.size());
    EXPECT_EQ(std::vector<uint8_t>(platform.verified.begin(), platform.verified.begin() + 4096), file);
    const std::string report = Separator + "\n==  Verify Firmware Program Ver1.60             \n" + Separator +
                               "\n==  ROMCODE = FW.BIN || VxD DRIVER = QM20DISK.PDR \n" + Separator;
    // The verify report names the driver set above and adds nothing to the success counter.
    EXPECT_EQ(log.text.substr(0, report.size()), report);
    EXPECT_EQ(update.counters.success, 0u);
    EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(FirmwareJobTest, VerifyRefusesAMissingImage) {
    // Without FW.BIN verify fails with the image open error.
    EXPECT_FALSE(VerifyFirmwareJob(context));
    EXPECT_EQ(ui.BoxTexts(), std::vector<std::string>{"Error!!! Can Not Open FW.BIN ISP Binary ROM Code"});
}

} // namespace
} // namespace kestrel::update
