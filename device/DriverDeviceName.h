#pragma once
#include <string>

namespace kestrel::device {

// The device name a driver file is opened by: "\\.\" and the file's name before its first ".",
// when that is 1 to 14 characters long; otherwise "\\.\" alone, which opens nothing.
std::string DriverDeviceName(const std::string& driverFileName);

} // namespace kestrel::device
