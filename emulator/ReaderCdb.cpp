/*
 * Emulates how the driver layer, a card reader and a plain disk answer SCSI CDBs.
 * ExecuteSelfDriverCdb takes FF CDBs and returns nothing for any other, which goes on to
 * ExecuteReaderCdb. That function turns an Inquiry or 06 vendor CDB into a Command and counts it
 * through the Controller's Arrive. It then hands the command to a helper, which queries the
 * Controller and copies a fixed-size answer through AnswerIn. Failures come back as CHECK
 * CONDITION, or as reached = false when Arrive or the reader's information read fails.
 */
#include "emulator/ReaderCdb.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace kestrel::emulator {
namespace {

constexpr uint8_t OpTestUnitReady = 0x00;
constexpr uint8_t OpInquiry = 0x12;
constexpr uint8_t OpVendor = 0x06;
constexpr uint8_t OpDriverVendor = 0xFF;
constexpr uint8_t SubReadInfo = 0x05;
constexpr uint8_t SubEnterIsp = 0xBF;
constexpr uint8_t SubGetStatus = 0xB0;
constexpr uint8_t SubProgram = 0xB1;
constexpr uint8_t SubVerify = 0xB2;
constexpr uint8_t SubDeviceCount = 0x01;
constexpr uint8_t SubSlotCount = 0x02;
constexpr uint8_t SubSignedInfo = 0x13;
constexpr uint8_t SubSignedInfoOld = 0x03;
constexpr std::array<uint8_t, 4> Signature = {0x6B, 0x2E, 0x1D, 0x94};
constexpr uint32_t BlockSize = 512;

CdbOutcome Good(uint32_t transferred = 0) { return {true, ScsiGood, transferred}; }
CdbOutcome Check() { return {true, ScsiCheckCondition, 0}; }

// Every data-in answer passes through here. A direction other than In, or a null buffer with a
// non-zero length, gives CHECK CONDITION. Otherwise only min(answerLength, length) bytes are
// copied, so a 528-byte block read into a 512-byte buffer transfers 512 bytes and is truncated
// rather than overrun.
CdbOutcome AnswerIn(DataDirection direction, uint8_t* data, uint32_t length, const uint8_t* answer,
                    size_t answerLength) {
    if (direction != DataDirection::In || (length > 0 && data == nullptr)) return Check();
    uint32_t n = static_cast<uint32_t>(std::min<size_t>(answerLength, length));
    if (n > 0) std::memcpy(data, answer, n);
    return Good(n);
}

CdbOutcome Inquiry(const std::array<uint8_t, 36>& answer, const uint8_t* cdb, DataDirection direction,
                   uint8_t* data, uint32_t length) {
    // The allocation length in byte 4 caps the answer together with the buffer size: with
    // allocation 5 and a 255-byte buffer, only 5 of the 36 bytes are sent.
    uint32_t allocation = cdb[4];
    return AnswerIn(direction, data, std::min(length, allocation), answer.data(), answer.size());
}

CdbOutcome ReadInfo(Controller& reader, DataDirection direction, uint8_t* data, uint32_t length) {
    std::array<uint8_t, 528> block{};
    // The ISP loader does not serve the information read: the request goes unanswered until it
    // times out, which the host reports as a failed request (not as a SCSI status).
    if (!reader.ReadInfo(block.data(), block.size())) return {false, ScsiGood, 0};
    return AnswerIn(direction, data, length, block.data(), block.size());
}

CdbOutcome GetStatus(Controller& reader, DataDirection direction, uint8_t* data, uint32_t length) {
    uint8_t status = 0;
    if (!reader.GetIspStatus(status)) return Check();
    std::array<uint8_t, 28> answer{};
    answer[0] = status;
    return AnswerIn(direction, data, length, answer.data(), answer.size());
}

// 06 B1/B2 mode 00 L0 L1 N: the data phase is N blocks, of which the loader takes the first L
// bytes. Only 16 bits of the length travel, so a full 64 KiB image arrives as L = 0 with 128 blocks.
CdbOutcome Transfer(Controller& reader, const uint8_t* cdb, DataDirection direction, const uint8_t* data,
                    uint32_t length) {
    // B1 (ProgramCode) gives mode 0, otherwise mode 1. Byte 2 must equal that mode and the data
    // must flow out.
    uint8_t mode = cdb[1] == SubProgram ? 0 : 1;
    if (cdb[2] != mode || direction != DataDirection::Out) return Check();
    // The length is little-endian: bytes E8 03 give 1000, which with N = 2 requires exactly 1024
    // bytes of data, and 1000 ≤ 1024 lets the transfer reach the controller.
    uint32_t imageLength = cdb[4] | (uint32_t(cdb[5]) << 8);
    uint32_t blocks = cdb[6];
    if (imageLength == 0 && blocks == 0x80) imageLength = 0x10000;
    if (blocks * BlockSize != length || imageLength > length) return Check();
    return reader.Transfer(mode, imageLength, data, length) ? Good() : Check();
}

CdbOutcome CountAnswer(uint8_t count, DataDirection direction, uint8_t* data, uint32_t length) {
    std::array<uint8_t, 8> answer{};
    answer[0] = count;
    return AnswerIn(direction, data, length, answer.data(), answer.size());
}

CdbOutcome SignedInfo(Controller& reader, const uint8_t* cdb, DataDirection direction, uint8_t* data,
                      uint32_t length) {
    if (!std::equal(Signature.begin(), Signature.end(), cdb + 2)) return Check();
    // Capping at BlockSize returns at most the first 512 of the 528 bytes that ReadInfo reads.
    return ReadInfo(reader, direction, data, std::min<uint32_t>(length, BlockSize));
}

} // namespace

// Fixed-format sense as SCSI defines it: response code 70h, the sense key in byte 2, additional
// length 10 in byte 7 (so 18 bytes in all) and the additional sense code in byte 12.
std::array<uint8_t, 18> FixedFormatSense(uint8_t key, uint8_t code) {
    return {0x70, 0, key, 0, 0, 0, 0, 10, 0, 0, 0, 0, code, 0, 0, 0, 0, 0};
}

std::optional<Command> RecogniseCdb(const uint8_t* cdb) {
    if (cdb[0] == OpInquiry) return Command::Inquiry;
    if (cdb[0] == OpVendor) {
        switch (cdb[1]) {
        case SubReadInfo: return Command::ReadDeviceInfo;
        case SubEnterIsp: return Command::EnterIsp;
        case SubGetStatus: return Command::GetIspStatus;
        case SubProgram: return Command::ProgramCode;
        case SubVerify: return Command::VerifyCode;
        default: return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<CdbOutcome> ExecuteSelfDriverCdb(Controller& reader, uint8_t readerCount, const uint8_t* cdb,
                                               DataDirection direction, uint8_t* data, uint32_t length) {
    if (cdb[0] != OpDriverVendor) return std::nullopt;
    std::optional<Command> command;
    switch (cdb[1]) {
    case SubDeviceCount: command = Command::GetDeviceCount; break;
    case SubSlotCount: command = Command::GetSlotCount; break;
    // Both signed-info variants count as ReadDeviceInfo, so they share that command's fault
    // occurrences with 06 05.
    case SubSignedInfo:
    case SubSignedInfoOld: command = Command::ReadDeviceInfo; break;
    default: return Check();
    }
    if (!reader.Arrive(*command)) return CdbOutcome{false, ScsiGood, 0};
    switch (*command) {
    case Command::GetDeviceCount: return CountAnswer(readerCount, direction, data, length);
    case Command::GetSlotCount: return CountAnswer(reader.SlotCount(), direction, data, length);
    default: return SignedInfo(reader, cdb, direction, data, length);
    }
}

CdbOutcome ExecuteReaderCdb(Controller& reader, const uint8_t* cdb, DataDirection direction, uint8_t* data,
                            uint32_t length, std::optional<bool> arrived) {
    // Test Unit Ready succeeds before recognition and before Arrive, so it is never counted and no
    // fault script can fail it.
    if (cdb[0] == OpTestUnitReady) return Good();
    auto command = RecogniseCdb(cdb);
    if (!command) return Check();
    // A verdict already taken is reused so the request is not counted twice; unrecognised CDBs
    // have returned above without being counted.
    if (!(arrived ? *arrived : reader.Arrive(*command))) return {false, ScsiGood, 0};
    switch (*command) {
    case Command::Inquiry: return Inquiry(reader.InquiryData(), cdb, direction, data, length);
    case Command::ReadDeviceInfo: return ReadInfo(reader, direction, data, length);
    // A data phase on EnterIsp gives CHECK CONDITION without calling the controller, because &&
    // stops before EnterIsp.
    case Command::EnterIsp: return length == 0 && reader.EnterIsp() ? Good() : Check();
    case Command::GetIspStatus: return GetStatus(reader, direction, data, length);
    // Only ProgramCode and VerifyCode reach this branch, as RecogniseCdb yields no other command.
    default: return Transfer(reader, cdb, direction, data, length);
    }
}

CdbOutcome ExecuteDiskCdb(const uint8_t* cdb, DataDirection direction, uint8_t* data, uint32_t length) {
    if (cdb[0] == OpTestUnitReady) return Good();
    if (cdb[0] != OpInquiry) return Check();
    std::array<uint8_t, 36> answer{};
    // The additional length 31 is 36 - 5. Byte 0 stays zero, and from byte 8 on come the 8-byte
    // vendor, 16-byte product and 4-byte revision, 28 bytes together.
    answer[4] = 31;
    std::memcpy(answer.data() + 8, "ATA     Generic Disk    1.00", 28);
    return Inquiry(answer, cdb, direction, data, length);
}

} // namespace kestrel::emulator
