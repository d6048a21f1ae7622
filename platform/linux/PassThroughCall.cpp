/*
 * Runs one SCSI pass-through request and answers it in the Windows header layout.
 * TranslatePassThrough checks the header, and the executor then runs the CDB with a data span
 * chosen by direction. Only a command the executor carried out writes the output header, so every
 * failure leaves out untouched. The returned length covers the header, the data-in bytes
 * transferred and the sense bytes copied.
 */
#include "platform/linux/PassThroughCall.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/WireLayouts.h"

namespace kestrel::platform {

bool CarryOutPassThrough(ScsiExecutor& executor, int fd, const uint8_t* in, uint32_t inLength, uint8_t* out,
                         uint32_t outLength, uint32_t* returned) {
    if (out == nullptr) return false;
    const PassThroughRequest request = TranslatePassThrough(in, inLength, outLength);
    if (!request.valid) return false;

    ScsiOutcome outcome;
    if (request.direction == DataDirection::Out) {
        // A copy, so the executor never holds a writable view of the caller's input.
        std::vector<uint8_t> dataOut(in + request.dataOffset, in + request.dataOffset + request.dataLength);
        outcome = executor.Execute(fd, request, dataOut);
    } else if (request.direction == DataDirection::In) {
        outcome = executor.Execute(fd, request, {out + request.dataOffset, request.dataLength});
    } else {
        outcome = executor.Execute(fd, request, {});
    }
    if (!outcome.carriedOut) return false;

    // When in and out are one buffer the header is already in place; memmove also copes with
    // buffers that partly overlap.
    if (out != in) std::memmove(out, in, PassThroughHeader::Size);
    out[PassThroughHeader::ScsiStatus] = outcome.scsiStatus;
    const uint32_t senseCopied = std::min<uint32_t>(static_cast<uint32_t>(outcome.sense.size()), request.senseLength);
    std::copy_n(outcome.sense.begin(), senseCopied, out + request.senseOffset);

    if (returned != nullptr) {
        uint32_t length = PassThroughHeader::Size;
        if (request.direction == DataDirection::In)
            length = std::max(length, request.dataOffset + request.dataLength - std::min(outcome.residual, request.dataLength));
        if (senseCopied != 0) length = std::max(length, request.senseOffset + senseCopied);
        *returned = length;
    }
    return true;
}

} // namespace kestrel::platform
