/*
 * Drives the emulated SCSI pass-through path end to end for one reader whose identity fields are
 * all set. The fixture opens drive E; the tests check the inquiry and the 528-byte information
 * block byte by byte, then the ISP loader's program and compare transfers and its refusals.
 * Further tests cover malformed transfers, request areas the OS rejects, disks, two slots sharing
 * one controller, and FF CDBs that only the self driver answers.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "emulator/Emulator.h"
#include "emulator/ReaderCdb.h"
#include "tests/support/PassThroughRequests.h"

namespace kestrel::emulator {
namespace {

using nlohmann::json;
using namespace kestrel::testing;

// Each test gets a fresh platform and a handle to slot E, which the destructor closes.
class PassThrough : public ::testing::Test {
protected:
    explicit PassThrough(json scenario = json::parse(R"({"readers": [{
        "slots": ["E", "F"], "inquiry": {"vendor": "VEND", "product": "PROD", "revision": "9.9Z"},
        "manufacturer": "Maker Inc", "productName": "Reader X", "serial": "SN0123456789",
        "vid": "1234", "pid": "5678", "hardwareRevision": "611843",
        "firmwareVersion": "0102030406150101", "baseFirmwareVersion": "01024315",
        "usb20FirmwareVersion": "1112131415160707", "msRevision": "verM1.3a"}]})"))
        : pc(ParseScenario(scenario, {})) {
        drive = OpenDrive(pc, 'E');
    }
    ~PassThrough() override { pc.CloseHandle(drive); }

    // The scenario holds one reader, so readers()[0] serves both E and F.
    Controller& Reader() { return pc.GetMachine().Readers()[0]; }
    PassThroughResult Status() { return SendPassThrough(pc, drive, GetStatusCdb(), true, 8, {}, 30); }
    // The CDB carries the real image length while the data phase is padded with zeros to the
    // transfer size; for example, a 300-byte image sent as 512 gives length 300, 512 / 512 = 1
    // block, and 212 zero bytes.
    PassThroughResult Send(uint8_t mode, const std::vector<uint8_t>& image, uint32_t transfer) {
        std::vector<uint8_t> data(image);
        data.resize(transfer, 0);
        // The block count is cast to one byte; 65536 / 512 = 128 still fits.
        uint32_t blocks = transfer / 512;
        return SendPassThrough(pc, drive, TransferCdb(mode, uint32_t(image.size()), uint8_t(blocks)), false, transfer,
                               data, 30);
    }
    // Switches to the loader and confirms it through the status byte; several tests need this
    // before transfers are accepted.
    void EnterLoader() {
        ASSERT_EQ(SendPassThrough(pc, drive, EnterIspCdb(), true, 0).scsiStatus, 0);
        ASSERT_EQ(Status().data[0], LoaderRunning);
    }

    EmulatedPlatform pc;
    platform::Handle drive;
};

TEST_F(PassThrough, InquiryAnswersTheScenarioTexts) {
    auto r = SendPassThrough(pc, drive, InquiryCdb(), true, 36);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.scsiStatus, 0);
    // Bytes 8 to 35 hold the vendor padded to 8, the product padded to 16 and the revision in 4: 8
    // + 16 + 4 = 28 = 36 - 8.
    EXPECT_EQ(std::string(r.data.begin() + 8, r.data.begin() + 36), "VEND    PROD            9.9Z");
}

TEST_F(PassThrough, InformationBlockCarriesEveryFieldAtItsOffset) {
    auto r = SendPassThrough(pc, drive, ReadInfoCdb(), true, 528);
    ASSERT_TRUE(r.ok);
    const auto& b = r.data;
    auto text = [&](std::ptrdiff_t at, std::ptrdiff_t n) { return std::string(b.begin() + at, b.begin() + at + n); };
    // The vid 1234 and pid 5678 are stored low byte first.
    EXPECT_EQ(b[8], 0x34);
    EXPECT_EQ(b[9], 0x12);
    EXPECT_EQ(b[10], 0x78);
    EXPECT_EQ(b[11], 0x56);
    // The manufacturer takes 24 bytes and the product name 16, padded with NULs, not spaces.
    EXPECT_EQ(text(46, 24), std::string("Maker Inc") + std::string(15, '\0'));
    EXPECT_EQ(text(72, 16), std::string("Reader X") + std::string(8, '\0'));
    // The serial is spread over two bytes per character, with the character first and a zero
    // second, so 12 characters fill bytes 98 to 121.
    for (size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(b[98 + 2 * i], uint8_t("SN0123456789"[i]));
        EXPECT_EQ(b[99 + 2 * i], 0);
    }
    // The 16-digit firmware string becomes 8 raw bytes.
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 148, b.begin() + 156),
              (std::vector<uint8_t>{0x01, 0x02, 0x03, 0x04, 0x06, 0x15, 0x01, 0x01}));
    // The inquiry texts appear again here, space-padded as in the inquiry reply.
    EXPECT_EQ(text(156, 16), "PROD            ");
    EXPECT_EQ(text(176, 8), "VEND    ");
    EXPECT_EQ(text(184, 4), "9.9Z");
    EXPECT_EQ(text(188, 8), "evMr.1a3"); // "verM1.3a" with each byte pair swapped
    // Bytes 378 to 381 come from baseFirmwareVersion "01024315", and bytes 382 to 384 from
    // hardwareRevision "611843".
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 378, b.begin() + 385),
              (std::vector<uint8_t>{0x01, 0x02, 0x43, 0x15, 0x61, 0x18, 0x43}));
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 520, b.begin() + 528),
              (std::vector<uint8_t>{0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x07, 0x07}));
}

TEST_F(PassThrough, LoaderProgramsAndComparesTheImage) {
    EXPECT_EQ(Status().scsiStatus, ScsiCheckCondition) << "the main code has no status to give";
    EnterLoader();
    EXPECT_EQ(Reader().GetState(), Controller::State::IspLoader);

    // Values run 7, 8, ... and wrap at 256 in uint8_t, so the image is not all one value.
    std::vector<uint8_t> image(300);
    std::iota(image.begin(), image.end(), uint8_t(7));
    auto program = Send(0, image, 512);
    ASSERT_TRUE(program.ok);
    EXPECT_EQ(program.scsiStatus, 0);
    EXPECT_EQ(Status().data[0], Programmed);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), Reader().Flash().begin()));
    EXPECT_EQ(Reader().Flash()[300], 0xFF) << "only the first L bytes are programmed";

    // Mode 1 compares rather than writes; flipping the low bit of the last image byte shows the
    // compare reaches byte 299.
    EXPECT_EQ(Send(1, image, 512).scsiStatus, 0);
    EXPECT_EQ(Status().data[0], ImageMatches);
    image[299] ^= 1;
    EXPECT_EQ(Send(1, image, 512).scsiStatus, 0);
    EXPECT_EQ(Status().data[0], ImageDiffers);
}

TEST_F(PassThrough, InformationReadIsRefusedInTheLoaderUntilReplug) {
    EnterLoader();
    auto refused = SendPassThrough(pc, drive, ReadInfoCdb(), true, 528);
    EXPECT_FALSE(refused.ok) << "the loader leaves the information read unanswered";

    // A further switch keeps the loader and answers 9C again.
    ASSERT_EQ(SendPassThrough(pc, drive, EnterIspCdb(), true, 0).scsiStatus, 0);
    EXPECT_EQ(Status().data[0], LoaderRunning);
    EXPECT_EQ(Reader().GetState(), Controller::State::IspLoader);

    std::vector<uint8_t> image(512, 0x42);
    ASSERT_EQ(Send(0, image, 512).scsiStatus, 0);
    // A replug returns the controller to the main code, which answers the information read again.
    pc.Replug();
    EXPECT_EQ(Reader().GetState(), Controller::State::MainCode);
    EXPECT_EQ(SendPassThrough(pc, drive, ReadInfoCdb(), true, 528).scsiStatus, 0);
    EXPECT_EQ(Reader().Flash()[511], 0x42) << "the flash survives the replug";
}

TEST_F(PassThrough, TransfersAreRefusedOutsideTheLoader) {
    std::vector<uint8_t> image(512, 0x11);
    EXPECT_EQ(Send(0, image, 512).scsiStatus, ScsiCheckCondition);
    EXPECT_EQ(Send(1, image, 512).scsiStatus, ScsiCheckCondition);
    // Both refusals left the chip erased.
    EXPECT_EQ(Reader().Flash()[0], 0xFF);
}

// A length of zero together with 128 blocks (128 * 512 = 65536) stands for the whole chip.
TEST_F(PassThrough, FullImageTravelsAsLengthZeroWith128Blocks) {
    EnterLoader();
    std::vector<uint8_t> image(65536);
    // Adding i >> 8 makes each 256-byte page differ, so a shifted or repeated page would not
    // compare equal.
    for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 31 + (i >> 8));
    auto r = SendPassThrough(pc, drive, TransferCdb(0, 0, 0x80), false, 65536, image, 30);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.scsiStatus, 0);
    EXPECT_EQ(Status().data[0], Programmed);
    EXPECT_EQ(Reader().Flash(), image);
    EXPECT_EQ(SendPassThrough(pc, drive, TransferCdb(1, 0, 0x80), false, 65536, image, 30).scsiStatus, 0);
    EXPECT_EQ(Status().data[0], ImageMatches);
}

TEST_F(PassThrough, MalformedTransfersAreRefused) {
    EnterLoader();
    std::vector<uint8_t> data(1024, 0x22);
    struct Case {
        const char* what;
        std::vector<uint8_t> cdb;
        uint32_t length;
    };
    // Each CDB is checked against a 512-byte data phase; the fourth case is a raw CDB instead of
    // one built by TransferCdb.
    const Case cases[] = {
        {"blocks disagree with the data phase", TransferCdb(0, 300, 2), 512},
        {"image longer than the data phase", TransferCdb(0, 600, 1), 512},
        {"length zero without 128 blocks", TransferCdb(0, 0, 1), 512},
        {"mode byte contradicts the opcode", {0x06, 0xB1, 1, 0, 0x2C, 0x01, 1}, 512},
    };
    for (const Case& c : cases) {
        auto r = SendPassThrough(pc, drive, c.cdb, false, c.length, data, 30);
        EXPECT_EQ(r.scsiStatus, ScsiCheckCondition) << c.what;
    }
    // None of the refused transfers wrote to the flash.
    EXPECT_EQ(Reader().Flash()[0], 0xFF);
}

// Builds the request area by hand, asking for 528 bytes in at offset 80, the size the disk test
// gives requests whose second CDB byte is 05.
TEST_F(PassThrough, OsRefusesRequestsWhoseBuffersCannotHoldTheData) {
    namespace H = platform::PassThroughHeader;
    std::vector<uint8_t> area(platform::RequestAreaLayout::Size, 0);
    platform::PutLe16(&area[H::Length], H::Size);
    area[H::CdbLength] = 12;
    area[H::DataIn] = 1;
    platform::PutLe32(&area[H::DataTransferLength], 528);
    platform::PutLe32(&area[H::DataBufferOffset], 80);
    area[H::Cdb] = 0x06;
    area[H::Cdb + 1] = 0x05;
    uint32_t returned = 0;
    // The output buffer holds only 80 + 100 bytes, less than offset 80 plus 528, so the OS refuses
    // the request.
    EXPECT_FALSE(pc.DeviceIoControl(drive, platform::RequestCode::ScsiPassThrough, area.data(), 44, area.data(),
                                    80 + 100, &returned));
    // The header length no longer matches H::Size, so even an output buffer of 80 + 528 is
    // refused.
    platform::PutLe16(&area[H::Length], 40);
    EXPECT_FALSE(pc.DeviceIoControl(drive, platform::RequestCode::ScsiPassThrough, area.data(), 44, area.data(),
                                    80 + 528, &returned));
    // An unknown request code is refused as well.
    EXPECT_FALSE(pc.DeviceIoControl(drive, 0x12345, area.data(), 44, area.data(), 80 + 528, &returned));
}

TEST(Drives, DisksAnswerAnotherIdentityAndNoVendorCommand) {
    EmulatedPlatform pc(DemoScenario());
    // Bits 2, 4 and 5 are C, E and F: the demo's disk and its reader's two slots.
    EXPECT_EQ(pc.GetLogicalDrives(), (1u << 2) | (1u << 4) | (1u << 5));
    auto disk = OpenDrive(pc, 'C');
    ASSERT_NE(disk, platform::InvalidHandle);
    auto inquiry = SendPassThrough(pc, disk, InquiryCdb(), true, 36);
    EXPECT_EQ(std::string(inquiry.data.begin() + 8, inquiry.data.begin() + 36), "ATA     Generic Disk    1.00");
    for (const auto& cdb : {ReadInfoCdb(), EnterIspCdb(), GetStatusCdb()}) {
        // Only the information read asks for data (528 bytes); the others send none. The transport
        // succeeds while the disk answers a nonzero SCSI status.
        auto r = SendPassThrough(pc, disk, cdb, true, cdb[1] == 0x05 ? 528 : 0);
        EXPECT_TRUE(r.ok);
        EXPECT_NE(r.scsiStatus, 0);
    }
    // The demo has no drive D; the failed open adds no handle to the count.
    EXPECT_EQ(OpenDrive(pc, 'D'), platform::InvalidHandle);
    EXPECT_EQ(pc.OpenHandleCount(), 1);
    pc.CloseHandle(disk);
    pc.CloseHandle(disk); // a second close of the same handle is ignored
    EXPECT_EQ(pc.OpenHandleCount(), 0);
}

TEST(Drives, SlotsOfOneReaderShareItsController) {
    EmulatedPlatform pc(DemoScenario());
    auto e = OpenDrive(pc, 'E');
    auto f = OpenDrive(pc, 'F');
    ASSERT_EQ(SendPassThrough(pc, e, EnterIspCdb(), true, 0).scsiStatus, 0);
    // The switch was sent through E, yet F reports the loader, since both slots talk to one
    // controller.
    EXPECT_EQ(SendPassThrough(pc, f, GetStatusCdb(), true, 8).data[0], LoaderRunning);
    pc.CloseHandle(e);
    pc.CloseHandle(f);
}

// The FF CDBs belong to the self driver above the drive: the controller itself rejects them.
TEST(SelfDriverCdbs, AnsweredOnlyWhereTheDriverIsInstalled) {
    // The three information-read forms differ only in byte 1 and in bytes 2 to 5; with those four
    // bytes zeroed, even the driver refuses, as the table below shows.
    const std::vector<uint8_t> signedRead = {0xFF, 0x13, 0x6B, 0x2E, 0x1D, 0x94, 0, 0, 0x01};
    const std::vector<uint8_t> olderRead = {0xFF, 0x03, 0x6B, 0x2E, 0x1D, 0x94, 0, 0, 0x01};
    const std::vector<uint8_t> unsignedRead = {0xFF, 0x13, 0, 0, 0, 0, 0, 0, 0x01};
    // Status 2 is the SCSI CHECK CONDITION status.
    const struct {
        const char* name;
        std::vector<uint8_t> cdb;
        uint32_t length;
        uint8_t withDriver;    // SCSI status
        uint8_t withoutDriver; // SCSI status
        size_t at;             // a data byte answered with the driver
        uint8_t value;
    } cases[] = {
        {"readers", {0xFF, 0x01}, 8, 0, 2, 0, 2},
        {"slots", {0xFF, 0x02}, 8, 0, 2, 0, 3},
        {"information", signedRead, 512, 0, 2, 8, 0x34}, // the vendor id's low byte
        {"information, older form", olderRead, 512, 0, 2, 8, 0x34},
        {"information without the signature", unsignedRead, 512, 2, 2, 0, 0},
        {"unknown", {0xFF, 0x7E}, 8, 2, 2, 0, 0},
    };
    const char* readers = R"("readers": [{"slots": ["E", "F", "G"]}, {"slots": ["H"], "serial": "000000000002"}])";
    // "with" keeps the default driver list, while "without" sets it empty; both use the same two
    // readers under win2k.
    EmulatedPlatform with(ParseScenario(json::parse(std::string(R"({"os": "win2k", )") + readers + "}"), {}));
    EmulatedPlatform without(
        ParseScenario(json::parse(std::string(R"({"os": "win2k", "drivers": [], )") + readers + "}"), {}));
    auto e = OpenDrive(with, 'E');
    auto bare = OpenDrive(without, 'E');
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto answered = SendPassThrough(with, e, c.cdb, true, c.length);
        ASSERT_TRUE(answered.ok);
        EXPECT_EQ(answered.scsiStatus, c.withDriver);
        // Data is checked only when the request was answered with status 0.
        if (c.withDriver == 0) {
            EXPECT_EQ(answered.data[c.at], c.value);
        }
        auto rejected = SendPassThrough(without, bare, c.cdb, true, c.length);
        ASSERT_TRUE(rejected.ok);
        EXPECT_EQ(rejected.scsiStatus, c.withoutDriver);
    }
    with.CloseHandle(e);
    without.CloseHandle(bare);
}

} // namespace
} // namespace kestrel::emulator
