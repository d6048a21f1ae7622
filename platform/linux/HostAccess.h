#pragma once
#include <optional>
#include <string>

#include "platform/linux/LinuxPlatform.h"

namespace kestrel::platform {

// Why the readers of this host cannot be reached, where that can be told: SCSI disks without a
// generic node (the sg module is not loaded), or generic nodes this user may not open for reading
// and writing. One line naming the nodes and the fix; nothing when every disk's node can be
// opened, or when there is no SCSI disk at all.
std::optional<std::string> DiagnoseReaderAccess(const LinuxHostPaths& paths = {});

} // namespace kestrel::platform
