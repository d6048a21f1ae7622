#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "platform/linux/PassThroughRequest.h"

namespace kestrel::platform {

// What became of one command sent to a SCSI generic node.
struct ScsiOutcome {
    bool carriedOut = false;  // the OS delivered the command and got a status back
    uint8_t scsiStatus = 0;   // the device's status byte (0 good, 2 check condition, ...)
    uint32_t residual = 0;    // data bytes requested but not transferred
    std::vector<uint8_t> sense;
};

// Issues one CDB on an open SCSI generic node. data is the data-in area for DataDirection::In,
// the bytes to send for DataDirection::Out, and empty for DataDirection::None.
// LinuxPlatform calls Execute from every thread that uses it, for distinct descriptors at once,
// without a lock of its own: an executor must allow that.
class ScsiExecutor {
public:
    virtual ~ScsiExecutor() = default;
    virtual ScsiOutcome Execute(int fd, const PassThroughRequest& request, std::span<uint8_t> data) = 0;
};

} // namespace kestrel::platform
