#pragma once
#include <optional>

#include "device/DeviceTypes.h"

namespace kestrel::device {

// The transport that the OS class and the driver choice select; none on an unsupported system.
std::optional<TransportKind> ActiveTransport(OsKind os, const DriverChoice& driver);

// A driver mode: a driver is opened with OpenTransport before discovery and before a job.
bool IsDriverMode(OsKind os, const DriverChoice& driver);

} // namespace kestrel::device
