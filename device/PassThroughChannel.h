#pragma once
#include <cstdint>

#include "device/Encodings.h"
#include "device/Transport.h"

namespace kestrel::device {

// The drive handle and the one request area of the pass-through: what the pass-through transport
// and the self driver's discovery share.
class PassThroughChannel {
public:
    explicit PassThroughChannel(DeviceContext& context) : c_(context) {}

    struct Result {
        bool delivered = false; // the platform carried out the request
        uint8_t scsiStatus = 0;
    };

    // Opens "\\.\X:" for the letter; false when the drive cannot be opened.
    bool OpenDrive(uint8_t letter);
    void CloseDrive();

    // Clears the request area (as far as the request uses it), then sends the request on the open
    // drive.
    Result Send(const CdbRequest& request);
    // Sends data out: the request area is cleared as far as the request uses it and the first length
    // bytes of data put in its data area, so the data phase is those bytes followed by zeros.
    Result SendData(const CdbRequest& request, const uint8_t* data, uint32_t length);

    uint8_t* Data();

private:
    Result Issue(const CdbRequest& request, uint32_t inLength, uint32_t outLength);
    DeviceContext& c_;
};

} // namespace kestrel::device
