#pragma once
#include <cstdint>

#include "platform/linux/ScsiExecutor.h"

namespace kestrel::platform {

// One IOCTL_SCSI_PASS_THROUGH on an open generic node, the way Windows answers it: true when the
// OS carried the command out, even if the device returned a non-zero status, with ScsiStatus (and
// any sense bytes) written into the header at out. false, with the header at out untouched, when
// the header is malformed or the command could not be delivered. in and out may be the same buffer.
bool CarryOutPassThrough(ScsiExecutor& executor, int fd, const uint8_t* in, uint32_t inLength, uint8_t* out,
                         uint32_t outLength, uint32_t* returned);

} // namespace kestrel::platform
