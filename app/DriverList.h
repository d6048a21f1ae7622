#pragma once
#include <string>
#include <vector>

#include "device/DeviceTypes.h"

namespace kestrel::app {

// What the driver list shows for an OS class and the SelfDriverSel switch. Entries are in the
// list's sorted order; selected is -1 when the list is empty.
struct DriverList {
    std::string label;
    std::vector<std::string> entries;
    int selected = -1;
};

DriverList DriverListFor(device::OsKind os, uint32_t selfDriverSelected);

} // namespace kestrel::app
