/*
 * Builds the USB descriptors of the emulated reader and runs its Bulk-Only Transport as a state
 * machine. Out takes a 31-byte command block, gathers any data-out bytes, then calls Execute; In
 * hands out data-in bytes and then the 13-byte status block. Execute lets the slot media answer
 * first and passes everything else to the controller, traces the request, and Finish picks the
 * next phase. The phase, the command block, the data buffer and the sent and answer counters carry
 * one command across these calls, so each command block must run through its data and status
 * before the next is accepted.
 */
#include "emulator/UsbReader.h"

#include <algorithm>
#include <cstring>

#include "emulator/ReaderCdb.h"
#include "platform/WireLayouts.h"

namespace kestrel::emulator {
namespace usb {
namespace {

constexpr uint8_t DescriptorDevice = 0x01;
constexpr uint8_t DescriptorConfiguration = 0x02;
constexpr uint8_t DescriptorString = 0x03;
constexpr uint8_t DescriptorInterface = 0x04;
constexpr uint8_t DescriptorEndpoint = 0x05;
constexpr uint8_t TransferBulk = 0x02;
constexpr uint16_t LanguageUsEnglish = 0x0409;
constexpr uint8_t StringManufacturer = 1;
constexpr uint8_t StringProduct = 2;
constexpr uint8_t StringSerial = 3;

// Low byte first: 0x0200 is pushed as 00 02.
void PutLe16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

// A 7-byte endpoint descriptor: length, type, address, bulk attributes, then the 512-byte packet
// size.
void PutEndpoint(std::vector<uint8_t>& out, uint8_t address) {
    out.insert(out.end(), {7, DescriptorEndpoint, address, TransferBulk});
    PutLe16(out, MaxPacket);
    out.push_back(0); // no NAK rate on a bulk endpoint
}

} // namespace

// The 18-byte device descriptor; its last four bytes are the manufacturer, product and serial
// string indexes and a count of one configuration.
std::vector<uint8_t> DeviceDescriptor(const ReaderSettings& reader) {
    std::vector<uint8_t> d{18, DescriptorDevice};
    PutLe16(d, 0x0200); // USB 2.0
    d.insert(d.end(), {0, 0, 0, static_cast<uint8_t>(ControlMaxPacket)}); // class given per interface
    PutLe16(d, reader.vid);
    PutLe16(d, reader.pid);
    PutLe16(d, DeviceRelease);
    d.insert(d.end(), {StringManufacturer, StringProduct, StringSerial, 1});
    return d;
}

std::vector<uint8_t> ConfigurationDescriptor() {
    // The configuration, the interface and two endpoints: 9 + 9 + 7 + 7 = 32 bytes, which the host
    // reads as one block.
    constexpr uint16_t total = 9 + 9 + 7 + 7;
    std::vector<uint8_t> d{9, DescriptorConfiguration};
    PutLe16(d, total);
    d.insert(d.end(), {1, 1, 0, 0x80, 50}); // one interface, configuration 1, bus powered, 100 mA
    // Interface 0, alternate setting 0, two endpoints, mass storage over SCSI and Bulk-Only, and
    // no string.
    d.insert(d.end(), {9, DescriptorInterface, 0, 0, 2, ClassMassStorage, SubclassScsi, ProtocolBulkOnly, 0});
    PutEndpoint(d, BulkIn);
    PutEndpoint(d, BulkOut);
    return d;
}

std::optional<std::vector<uint8_t>> StringDescriptor(const ReaderSettings& reader, uint8_t index) {
    // The length byte is left at 0 and patched once the descriptor is complete.
    std::vector<uint8_t> d{0, DescriptorString};
    if (index == 0) {
        PutLe16(d, LanguageUsEnglish);
    } else {
        const std::string* text = index == StringManufacturer ? &reader.manufacturer
                                  : index == StringProduct    ? &reader.productName
                                  : index == StringSerial     ? &reader.serial
                                                              : nullptr;
        if (text == nullptr) return std::nullopt;
        // Casting to uint8_t first keeps a byte above 0x7F from sign-extending; "AB" becomes 41 00
        // 42 00, giving a length of 6.
        for (char c : *text) PutLe16(d, static_cast<uint8_t>(c)); // the strings are Latin-1
    }
    d[0] = static_cast<uint8_t>(d.size());
    return d;
}

} // namespace usb

namespace {

constexpr uint32_t CbwSignature = 0x43425355; // "USBC"
constexpr uint32_t CswSignature = 0x53425355; // "USBS"
constexpr size_t CbwSize = 31;
constexpr size_t CswSize = 13;
// The CDB array is zeroed for each command, so bytes past a shorter CDB appear as zeros in the
// trace.
constexpr size_t CdbTraceLength = 12;
constexpr uint8_t CswPassed = 0;
constexpr uint8_t CswFailed = 1;

constexpr uint8_t OpRequestSense = 0x03;
constexpr uint8_t OpInquiry = 0x12;
constexpr uint8_t OpModeSense6 = 0x1A;
constexpr uint8_t OpStartStopUnit = 0x1B;
constexpr uint8_t OpPreventAllowRemoval = 0x1E;
constexpr uint8_t OpReadCapacity10 = 0x25;
constexpr uint8_t OpRead10 = 0x28;
constexpr uint8_t OpWrite10 = 0x2A;
constexpr uint8_t OpSynchronizeCache10 = 0x35;
constexpr uint8_t OpModeSense10 = 0x5A;

constexpr uint8_t SenseNone = 0x00;
constexpr uint8_t SenseDataProtect = 0x07;
constexpr uint8_t AscLbaOutOfRange = 0x21;
constexpr uint8_t AscInvalidFieldInCdb = 0x24;
constexpr uint8_t AscLunNotSupported = 0x25;
constexpr uint8_t AscWriteProtected = 0x27;

// SCSI fields are big-endian, unlike the little-endian USB blocks.
uint32_t GetBe32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint16_t GetBe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
void PutBe32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

} // namespace

uint8_t BulkOnlyReader::MaxLun() const {
    // Two slots give 1; no slots still give 0 rather than wrapping to 255.
    return reader_.SlotCount() == 0 ? 0 : static_cast<uint8_t>(reader_.SlotCount() - 1);
}

void BulkOnlyReader::Stall() {
    // An invalid command block: both pipes stay halted until the host resets the device.
    inHalted_ = outHalted_ = true;
    // Returning to Command means that, once the halts are cleared, the next OUT transfer is taken
    // as a fresh command block.
    phase_ = Phase::Command;
}

bool BulkOnlyReader::Out(const uint8_t* data, size_t length) {
    if (outHalted_) return false;
    switch (phase_) {
    case Phase::Command: {
        // A block must be exactly 31 bytes, carry the signature, and give a CDB length from 1 to
        // 16; the transfer counts as accepted, and the halt shows on later transfers.
        if (length != CbwSize || platform::GetLe32(data) != CbwSignature || data[14] == 0 || data[14] > 16) {
            Stall();
            return true;
        }
        // Tag at offset 4, expected length at 8, direction in bit 7 of byte 12, LUN in the low
        // bits of byte 13, CDB from byte 15.
        command_ = {};
        command_.tag = platform::GetLe32(data + 4);
        command_.length = platform::GetLe32(data + 8);
        command_.in = (data[12] & 0x80) != 0;
        command_.lun = data[13] & 0x0F;
        std::copy_n(data + 15, data[14], command_.cdb.begin());
        data_.clear();
        sent_ = answerLength_ = 0;
        // Only a data-out command with a nonzero length waits for more transfers; all others run
        // at once.
        if (command_.length > 0 && !command_.in) {
            phase_ = Phase::DataOut;
            data_.reserve(command_.length);
        } else {
            Execute();
        }
        return true;
    }
    case Phase::DataOut: {
        // Bytes beyond the expected length are dropped: with 1000 expected and 512 held, a
        // 512-byte transfer adds 488 and runs the command.
        const size_t take = std::min(length, command_.length - data_.size());
        data_.insert(data_.end(), data, data + take);
        if (data_.size() == command_.length) Execute();
        return true;
    }
    default: // a transfer the host should not send now
        outHalted_ = true;
        return false;
    }
}

BulkOnlyReader::InAnswer BulkOnlyReader::In(size_t length) {
    InAnswer answer;
    if (inHalted_) {
        answer.kind = InAnswer::Kind::Stall;
        return answer;
    }
    if (phase_ == Phase::DataIn) {
        // With 600 bytes produced and 512-byte requests, the first In sends 512 and the second
        // sends 88, ending the phase; when 512 produced meet a 512-byte request, the next request
        // gets an empty packet.
        const size_t n = std::min(length, answerLength_ - sent_);
        answer.kind = InAnswer::Kind::Data;
        answer.bytes.assign(data_.begin() + static_cast<std::ptrdiff_t>(sent_),
                            data_.begin() + static_cast<std::ptrdiff_t>(sent_ + n));
        sent_ += n;
        // A short packet ends the data phase early; the status block tells the host how much it missed.
        if (n < length || sent_ == command_.length) phase_ = Phase::Status;
        return answer;
    }
    if (phase_ == Phase::Status) {
        if (length < CswSize) {
            answer.kind = InAnswer::Kind::Babble; // the block stays for a request it fits in
            return answer;
        }
        // Data-out commands gather every byte before running, so their residue is 0; a data-in
        // command expecting 512 that sent 36 reports 476.
        const uint32_t residue = command_.in ? command_.length - static_cast<uint32_t>(sent_) : 0;
        answer.kind = InAnswer::Kind::Data;
        answer.bytes.resize(CswSize);
        platform::PutLe32(answer.bytes.data(), CswSignature);
        platform::PutLe32(answer.bytes.data() + 4, command_.tag);
        platform::PutLe32(answer.bytes.data() + 8, residue);
        answer.bytes[12] = status_;
        phase_ = Phase::Command;
        return answer;
    }
    // In Unanswered this stays pending until Reset, so the host's wait ends in its timeout.
    return answer; // nothing to send: the host's request waits
}

void BulkOnlyReader::ClearHalt(uint8_t endpoint) {
    // Only the named endpoint is cleared; after a stall the host must clear both.
    if (endpoint == usb::BulkIn) inHalted_ = false;
    if (endpoint == usb::BulkOut) outHalted_ = false;
}

void BulkOnlyReader::Reset() {
    // Sense data and the last CSW status survive a reset.
    phase_ = Phase::Command;
    inHalted_ = outHalted_ = false;
    data_.clear();
    sent_ = answerLength_ = 0;
}

void BulkOnlyReader::SetSense(uint8_t key, uint8_t code) { sense_ = FixedFormatSense(key, code); }

std::optional<uint8_t> BulkOnlyReader::ExecuteSlotCommand(uint32_t& transferred) {
    const uint8_t* cdb = command_.cdb.data();
    // Data-in commands only: Execute has sized the buffer to the expected length, and the copy is
    // capped by it.
    auto answer = [&](const uint8_t* bytes, size_t n) {
        if (!command_.in) return ScsiCheckCondition;
        transferred = static_cast<uint32_t>(std::min<size_t>(n, command_.length));
        std::copy_n(bytes, transferred, data_.begin());
        return ScsiGood;
    };
    auto check = [&](uint8_t key, uint8_t code) {
        SetSense(key, code);
        return ScsiCheckCondition;
    };

    // REQUEST SENSE is handled before the LUN check, so it answers for any unit; it returns the
    // stored sense, capped by the allocation length in byte 4, then resets it to no sense.
    if (cdb[0] == OpRequestSense) {
        const auto sense = sense_;
        SetSense(SenseNone, 0);
        return answer(sense.data(), std::min<size_t>(sense.size(), cdb[4]));
    }
    if (command_.lun > MaxLun()) return check(SenseIllegalRequest, AscLunNotSupported);
    switch (cdb[0]) {
    case OpInquiry:
        if ((cdb[1] & 0x01) == 0) return std::nullopt; // the standard inquiry is the controller's
        return check(SenseIllegalRequest, AscInvalidFieldInCdb); // no vital product data pages
    case OpReadCapacity10: {
        uint8_t capacity[8];
        // The last block address, 2047, then the block size.
        PutBe32(capacity, SlotMediumBlocks - 1);
        PutBe32(capacity + 4, SlotBlockSize);
        return answer(capacity, sizeof capacity);
    }
    case OpModeSense6: {
        const uint8_t header[4] = {3, 0, 0, 0}; // no block descriptor, not write-protected
        return answer(header, std::min<size_t>(sizeof header, cdb[4]));
    }
    case OpModeSense10: {
        const uint8_t header[8] = {0, 6, 0, 0, 0, 0, 0, 0};
        // The mode data length of 6 counts the header bytes after the length field; bytes 7 and 8
        // of the CDB give the allocation length.
        return answer(header, std::min<size_t>(sizeof header, GetBe16(cdb + 7)));
    }
    case OpRead10: {
        // Summed in 64 bits so a start address near 2^32 cannot wrap; address 2040 with 8 blocks
        // ends at 2048 and passes, while 9 blocks fail.
        const uint64_t end = uint64_t(GetBe32(cdb + 2)) + GetBe16(cdb + 7);
        if (end > SlotMediumBlocks) return check(SenseIllegalRequest, AscLbaOutOfRange);
        if (!command_.in) return ScsiCheckCondition;
        // The medium is blank, and the data phase starts out zeroed.
        transferred = static_cast<uint32_t>(std::min<size_t>(size_t(GetBe16(cdb + 7)) * SlotBlockSize, command_.length));
        return ScsiGood;
    }
    // Every WRITE(10) is refused, whatever its address.
    case OpWrite10: return check(SenseDataProtect, AscWriteProtected);
    case OpStartStopUnit:
    case OpPreventAllowRemoval:
    case OpSynchronizeCache10: return ScsiGood;
    // TEST UNIT READY, INQUIRY and vendor commands reach the controller here.
    default: return std::nullopt;
    }
}

uint8_t BulkOnlyReader::ExecuteControllerCommand(bool& reached, uint32_t& transferred) {
    // A zero length means no data phase, whatever the direction bit says.
    const DataDirection direction = command_.length == 0 ? DataDirection::None
                                    : command_.in        ? DataDirection::In
                                                         : DataDirection::Out;
    const CdbOutcome outcome = ExecuteReaderCdb(reader_, command_.cdb.data(), direction, data_.data(), command_.length);
    reached = outcome.reached;
    transferred = outcome.transferred;
    // Any CHECK CONDITION from the controller is recorded as an invalid operation code, whatever
    // its cause.
    if (outcome.scsiStatus == ScsiCheckCondition) SetSense(SenseIllegalRequest, AscInvalidOperationCode);
    return outcome.scsiStatus;
}

void BulkOnlyReader::Execute() {
    // The data-in buffer is zero-filled to the full expected length before the command runs;
    // data-out commands keep the gathered bytes.
    if (command_.in) data_.assign(command_.length, 0);
    bool reached = true;
    uint32_t transferred = 0;
    const auto bySlot = ExecuteSlotCommand(transferred);
    // Slot commands leave reached true; only the controller can leave a command unanswered.
    const uint8_t scsiStatus = bySlot ? *bySlot : ExecuteControllerCommand(reached, transferred);

    trace_.Write([&] {
        TraceLine line{{"via", "passthrough"},
                       {"lun", command_.lun},
                       {"cdb", HexText(command_.cdb.data(), CdbTraceLength)},
                       {"dir", command_.length == 0 ? "none" : command_.in ? "in" : "out"},
                       {"length", command_.length},
                       {"scsiStatus", scsiStatus},
                       {"ok", reached}};
        if (!command_.in && command_.length > 0) AddDataOut(line, data_.data(), data_.size());
        return line;
    });
    Finish(reached, scsiStatus);
    // For data-out commands this stays 0, so In sends nothing but the status block.
    answerLength_ = command_.in ? transferred : 0;
}

void BulkOnlyReader::Finish(bool reached, uint8_t scsiStatus) {
    if (!reached) {
        phase_ = Phase::Unanswered;
        return;
    }
    status_ = scsiStatus == ScsiGood ? CswPassed : CswFailed;
    // A failed data-in command still goes through its data phase: with nothing transferred, the
    // first In returns an empty packet and moves to Status.
    phase_ = command_.in && command_.length > 0 ? Phase::DataIn : Phase::Status;
}

} // namespace kestrel::emulator
