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
    bool IsOpen() const;

    // Clears the whole request area, then sends the request on the open drive.
    Result Send(const CdbRequest& request);
    // Sends a transfer with the request area as the caller staged it (only header and CDB written).
    Result SendStaged(const CdbRequest& request);

    uint8_t* Data();
    // Clears the request area and copies the first length bytes of the image to its data area.
    void Stage(const uint8_t* image, uint32_t length);

private:
    Result Issue(const CdbRequest& request, uint32_t inLength, uint32_t outLength);
    DeviceContext& c_;
};

} // namespace kestrel::device
