// The operating system's SCSI pass-through on a drive handle, as Windows carries it out.
#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "emulator/EmulatedPlatform.h"
#include "emulator/ReaderCdb.h"
#include "platform/WireLayouts.h"

namespace kestrel::emulator {
namespace {

namespace Header = platform::PassThroughHeader;

// The trace always shows the first 12 CDB bytes, whatever the CDB length says.
constexpr size_t CdbTraceLength = 12;
constexpr size_t MaxCdbLength = 16;

// Illegal request, invalid command operation code.
void PutIllegalRequestSense(uint8_t* sense, size_t length) {
    // Whatever caused the check condition, the sense reported is this one.
    const auto data = FixedFormatSense(SenseIllegalRequest, AscInvalidOperationCode);
    // Truncated to the caller's sense length; a longer sense area keeps its remaining bytes.
    std::memcpy(sense, data.data(), std::min(length, data.size()));
}

} // namespace

// Validates the header, copies the CDB and data phase, and sends them to the self driver (when
// installed), the reader, or the disk. It then traces the request and writes status, data, length
// and sense back into the output buffer. Returns false, touching nothing, when the header is
// refused or the command never reached a device.
bool EmulatedPlatform::ServePassThrough(char drive, const uint8_t* in, uint32_t inLength, uint8_t* out,
                                        uint32_t outLength, uint32_t* returned) {
    // What the OS refuses before anything reaches the drive: a malformed header or buffers
    // too small for the data it names.
    if (in == nullptr || out == nullptr || inLength < Header::Size || outLength < Header::Size) return false;
    if (platform::GetLe16(in + Header::Length) != Header::Size || in[Header::CdbLength] > MaxCdbLength) return false;
    bool dataIn = in[Header::DataIn] != 0;
    uint32_t length = platform::GetLe32(in + Header::DataTransferLength);
    uint32_t timeout = platform::GetLe32(in + Header::TimeOutValue);
    uint64_t dataOffset = platform::GetLe32(in + Header::DataBufferOffset);
    // The offset is widened to 64 bits so offset plus length cannot wrap. For a data-in request at
    // offset 48 with length 512, outLength must be at least 560.
    if (length > 0 && dataOffset + length > (dataIn ? outLength : inLength)) return false;
    // The data area may not overlap the header.
    if (length > 0 && dataOffset < Header::Size) return false;

    uint8_t cdb[MaxCdbLength] = {};
    // Only the CDB's stated length is copied; the rest of the 16 bytes stays zero.
    std::memcpy(cdb, in + Header::Cdb, in[Header::CdbLength]);
    // The drive works on its own copy of the data phase: what the caller sends, or room for the answer.
    std::vector<uint8_t> data = dataIn || length == 0 ? std::vector<uint8_t>(length)
                                                      : std::vector<uint8_t>(in + dataOffset, in + dataOffset + length);

    // A letter that is neither a disk nor a plugged reader's slot goes to the disk path as well.
    auto place = machine_.FindDrive(drive);
    DataDirection direction = dataIn ? DataDirection::In : DataDirection::Out;
    CdbOutcome outcome;
    if (place && place->reader >= 0) {
        Controller& reader = machine_.Readers()[static_cast<size_t>(place->reader)];
        std::optional<CdbOutcome> byDriver;
        if (machine_.SelfDriverInstalled()) {
            // The self driver answers first; a nullopt means it leaves this CDB to the reader
            // itself.
            byDriver = ExecuteSelfDriverCdb(reader, static_cast<uint8_t>(machine_.Readers().size()), cdb, direction,
                                            data.data(), length);
        }
        outcome = byDriver ? *byDriver : ExecuteReaderCdb(reader, cdb, direction, data.data(), length);
    } else {
        outcome = ExecuteDiskCdb(cdb, direction, data.data(), length);
    }

    // The trace line is written whether the request succeeds or not.
    trace_.Write([&] {
        TraceLine line{{"via", "passthrough"},
                       {"drive", std::string(1, drive)},
                       {"cdb", HexText(cdb, CdbTraceLength)},
                       {"dir", dataIn ? "in" : "out"},
                       {"length", length},
                       {"timeout", timeout},
                       {"scsiStatus", outcome.scsiStatus},
                       {"ok", outcome.reached}};
        if (!dataIn) AddDataOut(line, data.data(), length);
        return line;
    });
    if (!outcome.reached) return false;

    // Skipped when the caller uses one buffer for input and output.
    if (out != in) std::memcpy(out, in, Header::Size);
    out[Header::ScsiStatus] = outcome.scsiStatus;
    if (dataIn) {
        if (outcome.transferred > 0) std::memcpy(out + dataOffset, data.data(), outcome.transferred);
        // Reports the bytes actually transferred, which may be fewer than requested.
        platform::PutLe32(out + Header::DataTransferLength, outcome.transferred);
    }
    uint8_t senseLength = in[Header::SenseInfoLength];
    uint32_t senseOffset = platform::GetLe32(in + Header::SenseInfoOffset);
    // Sense goes out only on check condition, and only when the sense area lies after the header
    // and wholly inside the output buffer.
    if (outcome.scsiStatus == ScsiCheckCondition && senseLength > 0 && senseOffset >= Header::Size &&
        uint64_t(senseOffset) + senseLength <= outLength)
        PutIllegalRequestSense(out + senseOffset, senseLength);
    // For data-in the count covers the header region up to the end of the data; otherwise only the
    // header.
    if (returned != nullptr) *returned = static_cast<uint32_t>(dataIn ? dataOffset + outcome.transferred : Header::Size);
    return true;
}

} // namespace kestrel::emulator
