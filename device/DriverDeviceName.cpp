/*
 * Turns a driver file name into the device path that opens it, keeping only the name's stem, so
 * "abc.sys" gives "\\.\abc".
 */
#include "device/DriverDeviceName.h"

namespace kestrel::device {

std::string DriverDeviceName(const std::string& driverFileName) {
    constexpr size_t LongestName = 14;
    const size_t dot = driverFileName.find('.');
    // dot >= 1 rejects a name that starts with a dot.
    const bool named = dot != std::string::npos && dot >= 1 && dot <= LongestName;
    return "\\\\.\\" + (named ? driverFileName.substr(0, dot) : std::string());
}

} // namespace kestrel::device
