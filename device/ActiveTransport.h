#pragma once
#include <optional>
#include <string_view>

#include "device/DeviceTypes.h"

namespace kestrel::device {

// The transport that the OS class and the driver choice select; none on an unsupported system.
std::optional<TransportKind> ActiveTransport(OsKind os, const DriverChoice& driver);

// A driver mode: a driver is opened with OpenTransport before discovery and before a job.
bool IsDriverMode(OsKind os, const DriverChoice& driver);

// The driver file of the USB 2.0 port-driver dialect: its first 12 characters are "QM20DISK.PDR".
bool IsUsb20PortDriverName(std::string_view driverFileName);

// Readers are reached by host adapter and target through the ASPI library.
bool UsesAspi(OsKind os, const DriverChoice& driver);

} // namespace kestrel::device
