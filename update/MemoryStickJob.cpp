#include "update/MemoryStickJob.h"

namespace kestrel::update {

// The Memory Stick loader is reached only through the port driver, which cannot carry it yet:
// the job refuses honestly instead of pretending the sub-controller was updated.
bool MemoryStickJob(JobContext& context, int mode) {
    (void)mode;
    ui::ShowError(context.ui, "Error!!! MS ISP OR Verify Fail!!!");
    return false;
}

} // namespace kestrel::update
