#pragma once
#include <string>

#include "device/DeviceTypes.h"
#include "info/UpdateData.h"

namespace kestrel::info {

// The text of the "User ISP Update Data Dialog" box: the system part (OS, driver, image file
// names) and every update field, "No Active" where it is not to be used.
std::string UpdateDataReport(device::OsKind os, const device::DriverChoice& driver, const UpdateData& data);

} // namespace kestrel::info
