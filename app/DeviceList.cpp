/*
 * Turns device indexes into one-character list entries counting up from '1', and such an entry
 * back into its index.
 */
#include "app/DeviceList.h"

namespace kestrel::app {

std::vector<std::string> DeviceListEntries(int deviceCount) {
    std::vector<std::string> entries;
    for (int i = 0; i < deviceCount; ++i) entries.push_back(std::string(1, static_cast<char>('1' + i)));
    return entries;
}

std::optional<int> DeviceIndexOfEntry(const std::string& entry, int deviceCount) {
    if (entry.size() != 1) return std::nullopt;
    // "3" gives index 2; a character below '1' goes negative and is refused.
    int index = entry[0] - '1';
    if (index < 0 || index >= deviceCount) return std::nullopt;
    return index;
}

} // namespace kestrel::app
