#pragma once
#include <array>
#include <cstdint>

namespace kestrel::platform {

enum class DataDirection { None, In, Out };

// What one SCSI_PASS_THROUGH request asks of the host, read from the header at the start of the
// request buffer and checked against the sizes of the input and output buffers. Offsets are
// relative to the start of the buffer.
struct PassThroughRequest {
    bool valid = false;
    std::array<uint8_t, 16> cdb{};
    uint8_t cdbLength = 0;
    DataDirection direction = DataDirection::None;
    uint32_t dataOffset = 0;
    uint32_t dataLength = 0;
    uint32_t timeoutSeconds = 0;
    uint32_t senseOffset = 0;
    uint32_t senseLength = 0;
};

// A request is valid only when everything it names lies inside the buffers it came with: the
// header in both, data out inside the input, data in and the sense area inside the output, and
// neither data nor sense overlapping the header.
PassThroughRequest TranslatePassThrough(const uint8_t* buffer, uint32_t inLength, uint32_t outLength);

} // namespace kestrel::platform
