#pragma once
#include "update/FirmwareJobs.h"

namespace kestrel::update {

inline constexpr int MemoryStickProgram = 0;
inline constexpr int MemoryStickVerify = 1;

// ISP_MS F/W's job: programs (mode 0) or verifies (mode 1) the firmware of the reader's Memory
// Stick sub-controller from the image named by MS_ISP_ROMCODE, through the USB 1.1 port driver
// whose handle the caller opened: it switches the sub-controller into its loader, sends the image
// (up to three times), reads the verdict and switches it back into its main code. The ISP
// counters are left alone. The port handle is closed and the status window hidden on every exit.
// True when the sub-controller took or matched the image and every switch went well.
bool MemoryStickJob(JobContext& context, int mode);

} // namespace kestrel::update
