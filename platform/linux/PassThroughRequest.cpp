/*
 * Reads the pass-through header at the start of a request buffer into a PassThroughRequest. Each
 * failed check returns the request as it stands, with valid still false, so callers test only that
 * flag and ignore fields that may be partly filled.
 */
#include "platform/linux/PassThroughRequest.h"

#include <climits>

#include "platform/WireLayouts.h"

namespace kestrel::platform {
namespace {

namespace Header = PassThroughHeader;

// Windows' SCSI_IOCTL_DATA_OUT, SCSI_IOCTL_DATA_IN, SCSI_IOCTL_DATA_UNSPECIFIED.
constexpr uint8_t DataOutFlag = 0;
constexpr uint8_t DataInFlag = 1;
constexpr uint8_t DataUnspecifiedFlag = 2;

// SG_IO takes lengths as int; nothing this large is ever a real request.
constexpr uint64_t MaxDataLength = INT_MAX;

// The sums are taken in 64 bits so they cannot wrap: offset 0xFFFFFFF0 with length 0x20 gives
// 0x100000010, above any 32-bit buffer length.
bool AreaFits(uint64_t offset, uint64_t length, uint64_t bufferLength) {
    return offset >= Header::Size && offset + length <= bufferLength;
}

bool ReadDirection(uint8_t flag, uint32_t length, DataDirection& direction) {
    // With no data, flags 0, 1 and 2 are all accepted and anything else is refused; with data,
    // only 0 and 1 are.
    if (length == 0) {
        // A request without a data phase is legal whatever direction it names (EnterIsp says "in").
        direction = DataDirection::None;
        return flag <= DataUnspecifiedFlag;
    }
    if (flag == DataInFlag) {
        direction = DataDirection::In;
        return true;
    }
    if (flag == DataOutFlag) {
        direction = DataDirection::Out;
        return true;
    }
    return false; // an unspecified direction cannot be handed to SG_IO with data
}

} // namespace

PassThroughRequest TranslatePassThrough(const uint8_t* buffer, uint32_t inLength, uint32_t outLength) {
    PassThroughRequest request;
    if (buffer == nullptr || inLength < Header::Size || outLength < Header::Size) return request;
    // The header's Length field must equal the header size, so a buffer laid out as another
    // structure is refused.
    if (GetLe16(buffer + Header::Length) != Header::Size) return request;

    request.cdbLength = buffer[Header::CdbLength];
    // The CDB must hold 1 to 16 bytes, the size of the cdb array.
    if (request.cdbLength == 0 || request.cdbLength > request.cdb.size()) return request;
    for (size_t i = 0; i < request.cdbLength; ++i) request.cdb[i] = buffer[Header::Cdb + i];

    request.dataLength = GetLe32(buffer + Header::DataTransferLength);
    request.dataOffset = GetLe32(buffer + Header::DataBufferOffset);
    request.timeoutSeconds = GetLe32(buffer + Header::TimeOutValue);
    request.senseLength = buffer[Header::SenseInfoLength];
    request.senseOffset = GetLe32(buffer + Header::SenseInfoOffset);

    if (!ReadDirection(buffer[Header::DataIn], request.dataLength, request.direction)) return request;
    if (request.dataLength > MaxDataLength) return request;
    if (request.direction == DataDirection::In && !AreaFits(request.dataOffset, request.dataLength, outLength))
        return request;
    if (request.direction == DataDirection::Out && !AreaFits(request.dataOffset, request.dataLength, inLength))
        return request;
    // A zero sense length needs no area, so its offset is not checked.
    if (request.senseLength != 0 && !AreaFits(request.senseOffset, request.senseLength, outLength)) return request;

    request.valid = true;
    return request;
}

} // namespace kestrel::platform
