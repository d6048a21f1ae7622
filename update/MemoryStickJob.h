#pragma once
#include "update/FirmwareJobs.h"

namespace kestrel::update {

inline constexpr int MemoryStickProgram = 0;
inline constexpr int MemoryStickVerify = 1;

// ISP_MS F/W's job: programs (mode 0) or verifies (mode 1) the Memory Stick sub-controller's
// firmware. True when the sub-controller took or matched the image.
bool MemoryStickJob(JobContext& context, int mode);

} // namespace kestrel::update
