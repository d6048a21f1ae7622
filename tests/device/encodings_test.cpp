/*
 * Checks byte for byte how each device command is encoded for each route to a reader: the NT
 * pass-through CDB, the self driver's pass-through form and its driver requests, the USB 1.1 port
 * driver's 16-byte function packets, the USB 2.0 port driver's counting packets and 40-byte CDB
 * packets, and ASPI execute requests. Each test builds DeviceCommand values, runs one Encode
 * function and compares the result with expected text produced by Hex. The later tests serialise
 * requests into buffers prefilled with 0xEE, so any byte a writer leaves alone shows up.
 * Multi-byte fields appear least significant byte first, as 0x11223344 becoming 44 33 22 11.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "device/Encodings.h"

namespace kestrel::device {
namespace {

// Formats n bytes as upper-case hex pairs separated by single spaces, the form of every expected
// string below; n of 0 gives an empty string.
std::string Hex(const uint8_t* p, size_t n) {
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        if (i) s += ' ';
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

// Builds a transfer command whose mode is Verify only for VerifyCode and Program for any other
// kind; imageLength is the image size and transferLength the buffer length the encodings carry, as
// 512 for a 300-byte image.
DeviceCommand Transfer(CommandKind kind, uint32_t length, uint32_t transfer) {
    return {.kind = kind, .mode = kind == CommandKind::VerifyCode ? TransferMode::Verify : TransferMode::Program,
            .imageLength = length, .transferLength = transfer};
}

// One expected CDB encoding: the 12 CDB bytes as Hex text plus data direction, buffer length and
// timeout in seconds.
struct CdbCase {
    const char* name;
    DeviceCommand command;
    const char* cdb; // all 12 bytes
    DataDirection direction;
    uint32_t length;
    uint32_t timeout;
};

TEST(PassThroughEncoding, EveryCommandByteForByte) {
    // In the transfers byte 2 is 01 for verify and 00 for program, bytes 4 and 5 carry the image
    // length and byte 6 the transfer length in 512-byte blocks: 300 gives 2C 01 with 512/512 = 1
    // block, 1000 gives E8 03 with 1024/512 = 2. Lun 1 appears as 0x20 in byte 1 of the inquiry.
    // EnterIsp moves no data although its byte 4 is 08.
    const CdbCase cases[] = {
        {.name = "inquiry lun 0", .command = {.kind = CommandKind::Inquiry},
         .cdb = "12 00 00 00 24 00 00 00 00 00 00 00", .direction = DataDirection::In, .length = 36, .timeout = 2},
        {.name = "inquiry lun 1", .command = {.kind = CommandKind::Inquiry, .lun = 1},
         .cdb = "12 20 00 00 24 00 00 00 00 00 00 00", .direction = DataDirection::In, .length = 36, .timeout = 2},
        {.name = "read info", .command = {.kind = CommandKind::ReadDeviceInfo},
         .cdb = "06 05 00 00 00 00 00 00 80 00 00 00", .direction = DataDirection::In, .length = 528, .timeout = 2},
        {.name = "enter isp", .command = {.kind = CommandKind::EnterIsp},
         .cdb = "06 BF 00 00 08 00 00 00 00 00 00 00", .direction = DataDirection::In, .length = 0, .timeout = 2},
        {.name = "status", .command = {.kind = CommandKind::GetIspStatus},
         .cdb = "06 B0 00 00 08 00 00 00 00 00 00 00", .direction = DataDirection::In, .length = 8, .timeout = 30},
        {.name = "verify 300", .command = Transfer(CommandKind::VerifyCode, 300, 512),
         .cdb = "06 B2 01 00 2C 01 01 00 00 00 00 00", .direction = DataDirection::Out, .length = 512, .timeout = 30},
        {.name = "program 1000", .command = Transfer(CommandKind::ProgramCode, 1000, 1024),
         .cdb = "06 B1 00 00 E8 03 02 00 00 00 00 00", .direction = DataDirection::Out, .length = 1024, .timeout = 30},
        // Only the low 16 bits of the length travel: a whole 64 KiB image carries 00 00 and 128 blocks.
        {.name = "program 65536", .command = Transfer(CommandKind::ProgramCode, 65536, 65536),
         .cdb = "06 B1 00 00 00 00 80 00 00 00 00 00", .direction = DataDirection::Out, .length = 65536, .timeout = 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = EncodePassThrough(c.command);
        EXPECT_EQ(Hex(r.cdb.data(), 12), c.cdb);
        EXPECT_EQ(r.direction, c.direction);
        EXPECT_EQ(r.length, c.length);
        EXPECT_EQ(r.timeoutSeconds, c.timeout);
    }
    // These kinds have no pass-through form; encoding them must throw std::invalid_argument rather
    // than return a request.
    for (auto kind : {CommandKind::GetDeviceCount, CommandKind::GetSlotCount, CommandKind::ReadFirmwareVersion,
                      CommandKind::EnterMsIsp}) {
        EXPECT_THROW(EncodePassThrough({.kind = kind}), std::invalid_argument) << static_cast<int>(kind);
    }
}

TEST(SelfDriverEncoding, PassThroughFormsAndDriverRequests) {
    // The self driver's information read asks for 512 bytes where the NT pass-through asks for
    // 528, while its inquiry is identical to the NT one.
    const CdbCase cases[] = {
        {.name = "devices", .command = {.kind = CommandKind::GetDeviceCount},
         .cdb = "FF 01 00 00 00 00 00 00 00 00 00 00", .direction = DataDirection::In, .length = 8, .timeout = 2},
        {.name = "slots", .command = {.kind = CommandKind::GetSlotCount},
         .cdb = "FF 02 00 00 00 00 00 00 00 00 00 00", .direction = DataDirection::In, .length = 8, .timeout = 2},
        {.name = "inquiry", .command = {.kind = CommandKind::Inquiry},
         .cdb = "12 00 00 00 24 00 00 00 00 00 00 00", .direction = DataDirection::In, .length = 36, .timeout = 2},
        {.name = "read info", .command = {.kind = CommandKind::ReadDeviceInfo},
         .cdb = "FF 13 6B 2E 1D 94 00 00 01 00 00 00", .direction = DataDirection::In, .length = 512, .timeout = 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = EncodeSelfDriverPassThrough(c.command);
        EXPECT_EQ(Hex(r.cdb.data(), 12), c.cdb);
        EXPECT_EQ(r.direction, c.direction);
        EXPECT_EQ(r.length, c.length);
        EXPECT_EQ(r.timeoutSeconds, c.timeout);
    }
    // Passing true picks the second form, which changes only byte 1, from 13 to 03.
    auto second = EncodeSelfDriverPassThrough({.kind = CommandKind::ReadDeviceInfo}, true);
    EXPECT_EQ(Hex(second.cdb.data(), 12), "FF 03 6B 2E 1D 94 00 00 01 00 00 00");

    // Driver requests carry a request code instead of a CDB; EnterIsp and GetIspStatus differ in
    // it, 0x222004 against 0x222008, and EnterIsp expects one byte back.
    auto enter = EncodeSelfDriverRequest({.kind = CommandKind::EnterIsp});
    EXPECT_EQ(enter.code, 0x222004u);
    EXPECT_EQ(enter.outLength, 1u);
    auto status = EncodeSelfDriverRequest({.kind = CommandKind::GetIspStatus});
    EXPECT_EQ(status.code, 0x222008u);
    auto verify = EncodeSelfDriverRequest(Transfer(CommandKind::VerifyCode, 65536, 65536));
    EXPECT_EQ(verify.code, 0x22200Cu);
    EXPECT_EQ(verify.dataLength, 65536u); // the self driver takes the length unrounded
    // Mode 1 follows the Verify mode that Transfer sets; no result bytes are expected.
    EXPECT_EQ(verify.mode, 1u);
    EXPECT_EQ(verify.outLength, 0u);
}

// One expected port-driver function packet: whether the second form is asked for, the 16 packet
// bytes built with buffer address 0x11223344, and the length expected back.
struct PacketCase {
    const char* name;
    DeviceCommand command;
    bool secondForm;
    const char* bytes; // 16-byte packet with buffer address 0x11223344
    uint32_t outLength;
};

TEST(PortDriverEncoding, FunctionPacketsByteForByte) {
    // Byte 0 holds the function number, matching the numbers listed in the port-driver discovery
    // tests (0x0A = 10, 0x0B = 11, 0x1F = 31, 0x1A = 26); byte 11 holds the device index and bytes
    // 12 to 15 the buffer address. The second information form changes only the function, 0x1F to
    // 0x01. Transfers put the image length in bytes 4 to 7 and the mode in byte 8: 0x10000 gives
    // 00 00 01 00 with verify 01, and 300 gives 2C 01 00 00 with program 00.
    const PacketCase cases[] = {
        {.name = "devices", .command = {.kind = CommandKind::GetDeviceCount}, .secondForm = false,
         .bytes = "0A 00 00 00 00 00 00 00 00 00 00 00 44 33 22 11", .outLength = 8},
        {.name = "slots of 2", .command = {.kind = CommandKind::GetSlotCount, .device = 2}, .secondForm = false,
         .bytes = "0B 00 00 00 00 00 00 00 00 00 00 02 44 33 22 11", .outLength = 8},
        {.name = "read info", .command = {.kind = CommandKind::ReadDeviceInfo, .device = 1}, .secondForm = false,
         .bytes = "1F 00 00 00 94 1D 2E 6B 01 00 00 01 44 33 22 11", .outLength = 512},
        {.name = "read info 2nd", .command = {.kind = CommandKind::ReadDeviceInfo, .device = 1}, .secondForm = true,
         .bytes = "01 00 00 00 94 1D 2E 6B 01 00 00 01 44 33 22 11", .outLength = 512},
        {.name = "version", .command = {.kind = CommandKind::ReadFirmwareVersion}, .secondForm = false,
         .bytes = "1A 00 00 00 00 00 00 00 00 00 00 00 44 33 22 11", .outLength = 1},
        {.name = "ms isp", .command = {.kind = CommandKind::EnterMsIsp}, .secondForm = false,
         .bytes = "20 00 00 00 94 1D 2E 6B 01 00 00 00 44 33 22 11", .outLength = 0},
        {.name = "enter isp", .command = {.kind = CommandKind::EnterIsp, .device = 3}, .secondForm = false,
         .bytes = "14 00 00 00 00 00 00 00 00 00 00 03 44 33 22 11", .outLength = 1},
        {.name = "status", .command = {.kind = CommandKind::GetIspStatus}, .secondForm = false,
         .bytes = "15 00 00 00 00 00 00 00 00 00 00 00 44 33 22 11", .outLength = 1},
        {.name = "verify", .command = Transfer(CommandKind::VerifyCode, 0x10000, 0x10000), .secondForm = false,
         .bytes = "16 00 00 00 00 00 01 00 01 00 00 00 44 33 22 11", .outLength = 0},
        {.name = "program", .command = Transfer(CommandKind::ProgramCode, 300, 512), .secondForm = false,
         .bytes = "16 00 00 00 2C 01 00 00 00 00 00 00 44 33 22 11", .outLength = 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = EncodePortDriver(c.command, c.secondForm);
        // Every function packet goes with request code 65.
        EXPECT_EQ(r.requestCode, 65u);
        auto bytes = FunctionPacketBytes(r, 0x11223344);
        EXPECT_EQ(Hex(bytes.data(), bytes.size()), c.bytes);
        EXPECT_EQ(r.outLength, c.outLength);
    }
    // Inquiry has no function packet and must throw.
    EXPECT_THROW(EncodePortDriver({.kind = CommandKind::Inquiry}), std::invalid_argument);
}

TEST(PortDriver20Encoding, CountingPacketsAndCdbPackets) {
    // Counting requests stay 16-byte function packets but with request code 66: function 1 for
    // devices, and 2 for slots with the device index in byte 11.
    auto devices = EncodePortDriver20({.kind = CommandKind::GetDeviceCount});
    ASSERT_FALSE(devices.cdbPacket);
    EXPECT_EQ(devices.packet.requestCode, 66u);
    EXPECT_EQ(Hex(FunctionPacketBytes(devices.packet, 0).data(), 16), "01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
    auto slots = EncodePortDriver20({.kind = CommandKind::GetSlotCount, .device = 1});
    EXPECT_EQ(Hex(FunctionPacketBytes(slots.packet, 0).data(), 16), "02 00 00 00 00 00 00 00 00 00 00 01 00 00 00 00");

    struct Case {
        const char* name;
        DeviceCommand command;
        const char* packet; // 40 bytes, buffer address 0xA0B0C0D0
        uint32_t outLength;
    };
    // The 40-byte packet holds function 3 in bytes 0 to 3, the device index in 4 to 7, the 12 CDB
    // bytes from 12, a word at 28 that is 1 for the two reads, 2 for the program and 0 for
    // EnterIsp, the buffer length at 32 and the buffer address at 36. The status packet names 28
    // bytes there while outLength is 8. Program 513 encodes as in the pass-through: 513 = 0x0201
    // gives 01 02, and 1024/512 = 2 blocks.
    const Case cases[] = {
        {"read info of 2", {.kind = CommandKind::ReadDeviceInfo, .device = 2},
         "03 00 00 00 02 00 00 00 00 00 00 00 06 05 00 00 00 00 00 00 80 00 00 00 00 00 00 00 01 00 00 00 10 02 00 00 D0 C0 B0 A0", 528},
        // EnterIsp carries 08 in CDB byte 5 here, unlike the pass-through.
        {"enter isp", {.kind = CommandKind::EnterIsp},
         "03 00 00 00 00 00 00 00 00 00 00 00 06 BF 00 00 08 08 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 D0 C0 B0 A0", 0},
        {"status", {.kind = CommandKind::GetIspStatus},
         "03 00 00 00 00 00 00 00 00 00 00 00 06 B0 00 00 08 00 00 00 00 00 00 00 00 00 00 00 01 00 00 00 1C 00 00 00 D0 C0 B0 A0", 8},
        {"program 513", Transfer(CommandKind::ProgramCode, 513, 1024),
         "03 00 00 00 00 00 00 00 00 00 00 00 06 B1 00 00 01 02 02 00 00 00 00 00 00 00 00 00 02 00 00 00 00 04 00 00 D0 C0 B0 A0", 1024},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = EncodePortDriver20(c.command);
        // Each of these kinds must come back as a CDB packet, not a function packet.
        ASSERT_TRUE(r.cdbPacket);
        auto bytes = CdbPacketBytes(r, 0xA0B0C0D0);
        EXPECT_EQ(Hex(bytes.data(), bytes.size()), c.packet);
        EXPECT_EQ(r.outLength, c.outLength);
    }
}

TEST(AspiEncoding, ExecuteCommandFields) {
    // One expected ASPI execute request: CDB bytes, CDB length, request flags, the length the
    // buffer field names and the length allocated for the buffer.
    struct Case {
        const char* name;
        DeviceCommand command;
        const char* cdb; // 12 bytes
        uint8_t cdbLength;
        uint8_t flags;
        uint32_t bufferLength;
        uint32_t allocated;
    };
    // ASPI asks the inquiry for 40 (0x28) bytes where the pass-through asks 36, and sends a 6-byte
    // CDB while the others send 12. Flags are 0x09 in every case but the verify, which has 0x11.
    // EnterIsp names no buffer yet 40 bytes are allocated; the status reads 28 bytes against 8 in
    // the pass-through.
    const Case cases[] = {
        {.name = "inquiry", .command = {.kind = CommandKind::Inquiry},
         .cdb = "12 00 00 00 28 00 00 00 00 00 00 00", .cdbLength = 6, .flags = 0x09, .bufferLength = 40, .allocated = 40},
        {.name = "read info", .command = {.kind = CommandKind::ReadDeviceInfo},
         .cdb = "06 05 00 00 00 00 00 00 80 00 00 00", .cdbLength = 12, .flags = 0x09, .bufferLength = 528, .allocated = 528},
        {.name = "enter isp", .command = {.kind = CommandKind::EnterIsp},
         .cdb = "06 BF 00 00 08 08 00 00 00 00 00 00", .cdbLength = 12, .flags = 0x09, .bufferLength = 0, .allocated = 40},
        {.name = "status", .command = {.kind = CommandKind::GetIspStatus},
         .cdb = "06 B0 00 00 08 00 00 00 00 00 00 00", .cdbLength = 12, .flags = 0x09, .bufferLength = 28, .allocated = 28},
        {.name = "verify", .command = Transfer(CommandKind::VerifyCode, 300, 512),
         .cdb = "06 B2 01 00 2C 01 01 00 00 00 00 00", .cdbLength = 12, .flags = 0x11, .bufferLength = 512, .allocated = 512},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = EncodeAspi(c.command);
        EXPECT_EQ(Hex(r.cdb.data(), 12), c.cdb);
        EXPECT_EQ(r.cdbLength, c.cdbLength);
        EXPECT_EQ(r.flags, c.flags);
        EXPECT_EQ(r.bufferLength, c.bufferLength);
        EXPECT_EQ(r.allocatedLength, c.allocated);
        // The sense length is 14 in every case.
        EXPECT_EQ(r.senseLength, 14);
    }
}

TEST(SelfDriverEncoding, RequestPacketBytes) {
    // 65552 is 16 header bytes plus 65536 data bytes; the 0xEE fill proves the writer zeroes
    // everything past the data.
    std::vector<uint8_t> packet(65552, 0xEE);
    const std::vector<uint8_t> image{0xAA, 0xBB, 0xCC};
    WriteSelfDriverPacket(packet, EncodeSelfDriverRequest(Transfer(CommandKind::VerifyCode, 3, 512)), 0x11223344,
                          image);
    // Code, data length, mode, result area address, then the data and zeros to the end.
    EXPECT_EQ(Hex(packet.data(), 20), "0C 20 22 00 03 00 00 00 01 00 00 00 44 33 22 11 AA BB CC 00");
    // Counting from 19, just after the three image bytes at 16 to 18, nothing of the 0xEE fill may
    // remain.
    EXPECT_TRUE(std::all_of(packet.begin() + 19, packet.end(), [](uint8_t b) { return b == 0; }));

    // Writing a status request into the same packet must also clear the earlier image bytes; its
    // data length and mode are zero.
    WriteSelfDriverPacket(packet, EncodeSelfDriverRequest({.kind = CommandKind::GetIspStatus}), 0x00000010, {});
    EXPECT_EQ(Hex(packet.data(), 20), "08 20 22 00 00 00 00 00 00 00 00 00 10 00 00 00 00 00 00 00");
    EXPECT_TRUE(std::all_of(packet.begin() + 16, packet.end(), [](uint8_t b) { return b == 0; })); // no data: all zero
}

TEST(AspiEncoding, RequestBlockBytes) {
    // Adapter 1 and target 3 are passed apart from the encoded request, with buffer address
    // 0xA0B0C0D0.
    auto block = AspiSrbBytes(EncodeAspi(Transfer(CommandKind::VerifyCode, 300, 512)), 1, 3, 0xA0B0C0D0);
    ASSERT_EQ(block.size(), 256u);
    // Command 2, status, adapter 1, flags 0x11, 4 reserved, target 3, lun 0, 2 reserved, buffer
    // length 512, buffer address, sense length 14, CDB length 12, adapter and target status, the
    // completion routine's address and 20 reserved bytes, then the 16 CDB bytes at 48.
    EXPECT_EQ(Hex(block.data(), 64),
              "02 00 01 11 00 00 00 00 03 00 00 00 00 02 00 00 D0 C0 B0 A0 0E 0C 00 00 "
              "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
              "06 B2 01 00 2C 01 01 00 00 00 00 00 00 00 00 00");
    EXPECT_TRUE(std::all_of(block.begin() + 64, block.end(), [](uint8_t b) { return b == 0; }));

    // An inquiry with adapter 0, target 7 and address 0 shows flags 0x09, buffer length 40 and CDB
    // length 6, its 6 CDB bytes still at offset 48.
    auto inquiry = AspiSrbBytes(EncodeAspi({.kind = CommandKind::Inquiry}), 0, 7, 0);
    EXPECT_EQ(Hex(&inquiry[0], 24), "02 00 00 09 00 00 00 00 07 00 00 00 28 00 00 00 00 00 00 00 0E 06 00 00");
    EXPECT_EQ(Hex(&inquiry[48], 6), "12 00 00 00 28 00");
}

TEST(PassThroughHeader, RequestAreaLayout) {
    // The 80-byte area is filled with 0xEE, so bytes the header writer skips keep EE: offset 2,
    // offsets 9 to 11 and the four bytes after the 12 CDB bytes.
    std::vector<uint8_t> area(80, 0xEE);
    CdbRequest r = EncodePassThrough(Transfer(CommandKind::VerifyCode, 300, 512));
    WritePassThroughHeader(area.data(), r);
    // Length 44, (status), path 0, target 1, lun 0, CDB length 12, sense 24, data out,
    // 512 bytes, 30 s, data at 80, sense at 48, then the CDB.
    EXPECT_EQ(Hex(area.data(), 44),
              "2C 00 EE 00 01 00 0C 18 00 EE EE EE 00 02 00 00 1E 00 00 00 50 00 00 00 30 00 00 00 "
              "06 B2 01 00 2C 01 01 00 00 00 00 00 EE EE EE EE");
    // Rewriting the same area for an inquiry must turn the direction byte at 8 from the 0 of data
    // out into 1.
    WritePassThroughHeader(area.data(), EncodePassThrough({.kind = CommandKind::Inquiry}));
    EXPECT_EQ(area[8], 1); // data in
}

} // namespace
} // namespace kestrel::device
