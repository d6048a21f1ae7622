#pragma once
#include <cstdint>
#include <vector>

#include "device/Encodings.h"
#include "device/Transport.h"
#include "platform/OwnedHandle.h"
#include "platform/WireLayouts.h"

namespace kestrel::device {

// One drive handle and the one request area that every pass-through request on it reuses. Each
// transport that speaks pass-through has its own channel.
class PassThroughChannel {
public:
    explicit PassThroughChannel(platform::Platform& platform) : platform_(platform) {}

    struct Result {
        bool delivered = false; // the platform carried out the request
        uint8_t scsiStatus = 0;
    };

    // Opens "\\.\X:" for the letter, releasing a drive this channel still held; false when the
    // drive cannot be opened.
    bool OpenDrive(uint8_t letter);
    void CloseDrive() { drive_.reset(); }
    // Opens the first drive letter of the selected record (an empty record fails without touching
    // the platform).
    bool OpenSelectedDrive(const DeviceTable& table);

    // Clears the request area (as far as the request uses it), then sends the request on the open
    // drive.
    Result Send(const CdbRequest& request);
    // Sends data out: the request area is cleared as far as the request uses it and the first length
    // bytes of data put in its data area, so the data phase is those bytes followed by zeros.
    Result SendData(const CdbRequest& request, const uint8_t* data, uint32_t length);

    uint8_t* Data();

private:
    Result Issue(const CdbRequest& request, uint32_t inLength, uint32_t outLength);
    platform::Platform& platform_;
    platform::FileHandle drive_;
    std::vector<uint8_t> requestArea_ = std::vector<uint8_t>(platform::RequestAreaLayout::Size, 0);
};

} // namespace kestrel::device
