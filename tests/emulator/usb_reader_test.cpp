/*
 * Tests a USB mass-storage front end, BulkOnlyReader, that sits over a two-slot Controller and
 * exposes one logical unit per slot. The fixture wires the reader to a Trace that writes into a
 * string stream. Run drives a whole command in the order the device expects: a 31-byte command
 * block on Out, an optional data phase, then a 13-byte status block read with In. The tests cover
 * the descriptors, short answers and residues, sense data after refused commands, split transfers
 * into the controller's flash, pending commands cleared by a reset, and halted pipes.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "emulator/Emulator.h"
#include "emulator/UsbReader.h"
#include "platform/Sha256.h"
#include "platform/WireLayouts.h"
#include "tests/support/PassThroughRequests.h"

namespace kestrel::emulator {
namespace {

using namespace kestrel::testing;
using Kind = BulkOnlyReader::InAnswer::Kind;

// The two slots E and F become logical units 0 and 1. The IDs appear low byte first in the device
// descriptor, for example 0x1234 as 0x34, 0x12.
ReaderSettings TwoSlotReader() {
    ReaderSettings settings;
    settings.slots = {'E', 'F'};
    settings.vid = 0x1234;
    settings.pid = 0x5678;
    settings.manufacturer = "Maker";
    settings.serial = "SN01";
    return settings;
}

// Lays out a Bulk-Only command block: the signature at 0, the tag at 4, the data length at 8,
// direction bit 7 of byte 12 set for device-to-host, the LUN at 13, the CDB length at 14 and the
// CDB from 15. The default tag is the one the inquiry test expects echoed back.
std::vector<uint8_t> Cbw(const std::vector<uint8_t>& cdb, uint32_t length, bool in, uint8_t lun = 0,
                         uint32_t tag = 0x11223344) {
    std::vector<uint8_t> cbw(31, 0);
    platform::PutLe32(cbw.data(), 0x43425355);
    platform::PutLe32(cbw.data() + 4, tag);
    platform::PutLe32(cbw.data() + 8, length);
    cbw[12] = in ? 0x80 : 0x00;
    cbw[13] = lun;
    cbw[14] = static_cast<uint8_t>(cdb.size());
    std::copy(cdb.begin(), cdb.end(), cbw.begin() + 15);
    return cbw;
}

struct Csw {
    uint32_t tag = 0;
    uint32_t residue = 0;
    // Starts at 0xEE so that a status block that could not be read never passes for a success (0)
    // or a failure (1).
    uint8_t status = 0xEE;
};

class UsbReader : public ::testing::Test {
protected:
    // Members are built in declaration order, so reader and trace exist before bot takes
    // references to them.
    UsbReader() : reader(TwoSlotReader()), bot(reader, trace) { trace.SetOut(&traceText); }

    struct Result {
        std::vector<uint8_t> data;
        Csw csw;
    };

    // One whole command as the host's mass-storage driver runs it: the command block, the data
    // phase in one transfer (as many bytes as the block names), the status block.
    Result Run(const std::vector<uint8_t>& cdb, uint32_t length, bool in, const std::vector<uint8_t>& out = {},
               uint8_t lun = 0) {
        Result result;
        const auto cbw = Cbw(cdb, length, in, lun);
        EXPECT_TRUE(bot.Out(cbw.data(), cbw.size()));
        // A zero length skips the data phase, so the next In must return the status block.
        if (length > 0 && in) {
            auto answer = bot.In(length);
            EXPECT_EQ(answer.kind, Kind::Data);
            result.data = answer.bytes;
        } else if (length > 0) {
            EXPECT_TRUE(bot.Out(out.data(), out.size()));
        }
        result.csw = ReadCsw();
        return result;
    }

    // Reads exactly the 13-byte status block: the signature at 0, then the tag, the residue and
    // the status byte. On a wrong size it returns the defaults rather than reading past the bytes.
    Csw ReadCsw() {
        auto answer = bot.In(13);
        EXPECT_EQ(answer.kind, Kind::Data);
        EXPECT_EQ(answer.bytes.size(), 13u);
        Csw csw;
        if (answer.bytes.size() != 13) return csw;
        EXPECT_EQ(platform::GetLe32(answer.bytes.data()), 0x53425355u);
        csw.tag = platform::GetLe32(answer.bytes.data() + 4);
        csw.residue = platform::GetLe32(answer.bytes.data() + 8);
        csw.status = answer.bytes[12];
        return csw;
    }

    // REQUEST SENSE with an 18-byte allocation, run as an ordinary incoming command.
    std::vector<uint8_t> Sense() { return Run({0x03, 0, 0, 0, 18, 0}, 18, true).data; }

    Controller reader;
    Trace trace;
    std::ostringstream traceText;
    BulkOnlyReader bot;
};

TEST(UsbDescriptors, DescribeAHighSpeedBulkOnlyReader) {
    const auto settings = TwoSlotReader();
    EXPECT_EQ(usb::DeviceDescriptor(settings),
              (std::vector<uint8_t>{18, 1, 0x00, 0x02, 0, 0, 0, 64, 0x34, 0x12, 0x78, 0x56, 0x00, 0x01, 1, 2, 3, 1}));
    EXPECT_EQ(usb::ConfigurationDescriptor(),
              (std::vector<uint8_t>{9, 2, 32, 0, 1, 1, 0, 0x80, 50,            // configuration
                                    9, 4, 0, 0, 2, 0x08, 0x06, 0x50, 0,        // Bulk-Only mass storage
                                    7, 5, 0x81, 2, 0x00, 0x02, 0,              // bulk IN, 512 bytes
                                    7, 5, 0x02, 2, 0x00, 0x02, 0}));           // bulk OUT, 512 bytes
    EXPECT_EQ(usb::StringDescriptor(settings, 0), (std::vector<uint8_t>{4, 3, 0x09, 0x04}));
    // String descriptors are UTF-16LE: 4 characters of "SN01" give 2 + 4 × 2 = 10 bytes.
    EXPECT_EQ(usb::StringDescriptor(settings, 3), (std::vector<uint8_t>{10, 3, 'S', 0, 'N', 0, '0', 0, '1', 0}));
    EXPECT_EQ(usb::StringDescriptor(settings, 1), (std::vector<uint8_t>{12, 3, 'M', 0, 'a', 0, 'k', 0, 'e', 0, 'r', 0}));
    // An index past the serial has no descriptor at all, rather than an empty one.
    EXPECT_FALSE(usb::StringDescriptor(settings, 4).has_value());
}

// MaxLun returns the highest unit number, which is 1 for two slots, not the number of units.
TEST_F(UsbReader, OneLogicalUnitPerSlot) { EXPECT_EQ(bot.MaxLun(), 1); }

TEST_F(UsbReader, InquiryComesFromTheControllerWithTheTagEchoed) {
    auto r = Run(InquiryCdb(), 36, true);
    ASSERT_EQ(r.data.size(), 36u);
    EXPECT_EQ(std::string(r.data.begin() + 16, r.data.begin() + 32), "USB Reader      ");
    EXPECT_EQ(r.csw.tag, 0x11223344u);
    EXPECT_EQ(r.csw.status, 0);
    EXPECT_EQ(r.csw.residue, 0u);
}

// The residue is the allowed length minus what was sent: 64 − 36 = 28.
TEST_F(UsbReader, AShortAnswerEndsTheDataPhaseAndTheResidueSaysWhatIsMissing) {
    // The host allows 64 bytes; the inquiry has 36.
    const auto cbw = Cbw(InquiryCdb(), 64, true);
    ASSERT_TRUE(bot.Out(cbw.data(), cbw.size()));
    auto answer = bot.In(64);
    ASSERT_EQ(answer.kind, Kind::Data);
    EXPECT_EQ(answer.bytes.size(), 36u);
    const Csw csw = ReadCsw();
    EXPECT_EQ(csw.status, 0);
    EXPECT_EQ(csw.residue, 28u);
}

// An 8-byte request cannot hold the 13-byte status block, so the device answers Babble with no
// bytes and keeps the block for the next, large enough read.
TEST_F(UsbReader, AStatusRequestTooShortForTheStatusBlockBabblesAndTheBlockWaits) {
    const auto cbw = Cbw({0x00, 0, 0, 0, 0, 0}, 0, false);
    ASSERT_TRUE(bot.Out(cbw.data(), cbw.size()));
    const auto answer = bot.In(8);
    EXPECT_EQ(answer.kind, Kind::Babble);
    EXPECT_TRUE(answer.bytes.empty());
    EXPECT_EQ(ReadCsw().status, 0);
}

// The 528 bytes come as 512 and then the remaining 16. All were delivered, so the residue is 0.
TEST_F(UsbReader, DataInMayBeFetchedInSeveralTransfers) {
    const auto cbw = Cbw(ReadInfoCdb(), 528, true);
    ASSERT_TRUE(bot.Out(cbw.data(), cbw.size()));
    EXPECT_EQ(bot.In(512).bytes.size(), 512u);
    EXPECT_EQ(bot.In(512).bytes.size(), 16u);
    EXPECT_EQ(ReadCsw().residue, 0u);
}

// Each refused command must end with status 1 and no data. Its sense data then holds the key at
// byte 2 and the code at byte 12.
TEST_F(UsbReader, RefusedCommandsFailWithSenseTheHostCanRead) {
    struct Case {
        const char* what;
        std::vector<uint8_t> cdb;
        uint32_t length;
        bool in;
        uint8_t lun;
        std::vector<uint8_t> sense; // key, code
    };
    const std::vector<Case> cases = {
        {"unknown opcode", {0xC7, 0, 0, 0, 0, 0}, 8, true, 0, {0x05, 0x20}},
        {"vital product data", {0x12, 0x01, 0x80, 0, 0x24, 0}, 36, true, 0, {0x05, 0x24}},
        {"read past the medium", {0x28, 0, 0, 0, 0x08, 0x00, 0, 0, 1, 0}, 512, true, 0, {0x05, 0x21}},
        {"write", {0x2A, 0, 0, 0, 0, 0, 0, 0, 1, 0}, 512, false, 0, {0x07, 0x27}},
        {"a unit beyond the slots", {0x00, 0, 0, 0, 0, 0}, 0, false, 2, {0x05, 0x25}},
        {"status outside a loader", GetStatusCdb(), 8, true, 0, {0x05, 0x20}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // An outgoing command is given its full length of zero bytes, so the data phase completes
        // and the status block can be read.
        auto r = Run(c.cdb, c.length, c.in, std::vector<uint8_t>(c.in ? 0 : c.length, 0), c.lun);
        EXPECT_TRUE(r.data.empty());
        EXPECT_EQ(r.csw.status, 1);
        const auto sense = Sense();
        ASSERT_EQ(sense.size(), 18u);
        EXPECT_EQ(sense[0], 0x70);
        EXPECT_EQ(sense[2], c.sense[0]);
        EXPECT_EQ(sense[12], c.sense[1]);
        EXPECT_EQ(Sense()[2], 0x00) << "sense is cleared once read";
    }
}

TEST_F(UsbReader, TheSlotMediumIsSmallAndBlank) {
    // READ CAPACITY reports a last block of 0x07FF and 512-byte blocks, so the medium holds 2048 ×
    // 512 bytes, one MiB.
    auto capacity = Run({0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8, true);
    EXPECT_EQ(capacity.data, (std::vector<uint8_t>{0, 0, 0x07, 0xFF, 0, 0, 0x02, 0x00}));
    // Reads blocks 2040 to 2047, the last 8 × 512 = 4096 bytes, from unit 1, the F slot.
    auto read = Run({0x28, 0, 0, 0, 0x07, 0xF8, 0, 0, 8, 0}, 4096, true, {}, 1);
    EXPECT_EQ(read.csw.status, 0);
    EXPECT_EQ(read.data, std::vector<uint8_t>(4096, 0));
    // MODE SENSE for all pages returns only the 4-byte header, whose first byte, 3, counts the
    // bytes after it.
    EXPECT_EQ(Run({0x1A, 0, 0x3F, 0, 192, 0}, 192, true).data, (std::vector<uint8_t>{3, 0, 0, 0}));
}

TEST_F(UsbReader, AProgramRunReachesTheControllerAcrossSplitTransfers) {
    EXPECT_EQ(Run(EnterIspCdb(), 0, false).csw.status, 0);
    EXPECT_EQ(Run(GetStatusCdb(), 8, true).data[0], LoaderRunning);

    std::vector<uint8_t> image(16384);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7);
    const auto cbw = Cbw(TransferCdb(0, 16384, 32), 16384, false);
    ASSERT_TRUE(bot.Out(cbw.data(), cbw.size()));
    // Four 4096-byte Outs make up the 16384 bytes. Before each one the status block is still
    // Pending, because the command ends only when all its data has arrived.
    for (size_t at = 0; at < image.size(); at += 4096) {
        EXPECT_EQ(bot.In(13).kind, Kind::Pending) << "no status before the data is in";
        ASSERT_TRUE(bot.Out(image.data() + at, 4096));
    }
    EXPECT_EQ(ReadCsw().status, 0);
    EXPECT_EQ(Run(GetStatusCdb(), 8, true).data[0], Programmed);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), reader.Flash().begin()));

    // The trace names the whole data phase, as the emulated PC's pass-through does.
    EXPECT_NE(traceText.str().find(R"("cdb":"06b100000040200000000000","dir":"out","length":16384)"),
              std::string::npos);
    // The trace hashes the whole 16384-byte data phase, though it arrived in four transfers.
    EXPECT_NE(traceText.str().find(platform::Sha256Hex(image.data(), image.size())), std::string::npos);
}

TEST_F(UsbReader, AnUnansweredCommandWaitsUntilTheHostResetsTheDevice) {
    Run(EnterIspCdb(), 0, false);
    // The ISP loader does not serve the information read.
    const auto cbw = Cbw(ReadInfoCdb(), 528, true);
    ASSERT_TRUE(bot.Out(cbw.data(), cbw.size()));
    // Repeated reads stay Pending. The command is neither answered nor failed until Reset drops
    // it.
    EXPECT_EQ(bot.In(528).kind, Kind::Pending);
    EXPECT_EQ(bot.In(528).kind, Kind::Pending);
    bot.Reset();
    EXPECT_EQ(Run(GetStatusCdb(), 8, true).csw.status, 0);
    EXPECT_EQ(reader.GetState(), Controller::State::IspLoader) << "a reset is not a re-plug";
}

TEST_F(UsbReader, AnInvalidCommandBlockHaltsBothPipesUntilCleared) {
    auto cbw = Cbw(InquiryCdb(), 36, true);
    // A bad signature makes the block invalid, so the device halts both pipes.
    cbw[0] = 'X';
    bot.Out(cbw.data(), cbw.size());
    EXPECT_EQ(bot.In(13).kind, Kind::Stall);
    const auto good = Cbw(InquiryCdb(), 36, true);
    // While halted, even a valid command block is refused, until both endpoints are cleared.
    EXPECT_FALSE(bot.Out(good.data(), good.size()));
    bot.ClearHalt(usb::BulkIn);
    bot.ClearHalt(usb::BulkOut);
    EXPECT_EQ(Run(InquiryCdb(), 36, true).csw.status, 0);
}

} // namespace
} // namespace kestrel::emulator
