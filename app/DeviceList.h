#pragma once
#include <optional>
#include <string>
#include <vector>

namespace kestrel::app {

// The device list's entries: one character per device, "1" for the first up to ":" for the tenth.
std::vector<std::string> DeviceListEntries(int deviceCount);

// The device index an entry names; nothing when the text is no entry of a list of deviceCount.
std::optional<int> DeviceIndexOfEntry(const std::string& entry, int deviceCount);

} // namespace kestrel::app
