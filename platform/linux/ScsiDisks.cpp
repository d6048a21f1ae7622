#include "platform/linux/ScsiDisks.h"

#include <algorithm>

namespace kestrel::platform {
namespace {

constexpr char FirstLetter = 'C';
constexpr char LastLetter = 'Z';

bool IsDiskName(std::string_view name) {
    if (name.size() < 3 || !name.starts_with("sd")) return false;
    return std::all_of(name.begin() + 2, name.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

bool IsGenericName(std::string_view name) {
    if (name.size() < 3 || !name.starts_with("sg")) return false;
    return std::all_of(name.begin() + 2, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

bool KernelDiskOrder(std::string_view a, std::string_view b) {
    // The kernel counts disk names like a base-26 number without a zero digit, so a shorter name
    // always comes first and names of one length sort alphabetically.
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

std::string FindGenericNode(const std::filesystem::path& sysRoot, const std::string& blockName) {
    std::error_code ec;
    std::filesystem::directory_iterator it(sysRoot / "block" / blockName / "device" / "scsi_generic", ec);
    if (ec) return {};
    for (const auto& entry : it) {
        std::string name = entry.path().filename().string();
        if (IsGenericName(name)) return name;
    }
    return {};
}

std::vector<ScsiDisk> EnumerateScsiDisks(const std::filesystem::path& sysRoot) {
    std::vector<std::string> names;
    std::error_code ec;
    std::filesystem::directory_iterator it(sysRoot / "block", ec);
    if (ec) return {};
    for (const auto& entry : it) {
        std::string name = entry.path().filename().string();
        if (IsDiskName(name)) names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return KernelDiskOrder(a, b); });

    std::vector<ScsiDisk> disks;
    char letter = FirstLetter;
    for (const auto& name : names) {
        if (letter > LastLetter) break;
        disks.push_back({letter++, name, FindGenericNode(sysRoot, name)});
    }
    return disks;
}

} // namespace kestrel::platform
