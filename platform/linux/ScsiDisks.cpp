/*
 * Lists the host's sd* disks from a sysfs-style tree under sysRoot, orders them by SCSI address,
 * gives them drive letters and pairs each with its sg generic node. EnumerateScsiDisks gathers the
 * names, reads each address through ScsiAddressOf and sorts, then calls FindGenericNode for each
 * lettered disk. Filesystem calls use the error_code overloads, so a missing directory or link
 * yields an empty result or nullopt instead of an exception.
 */
#include "platform/linux/ScsiDisks.h"

#include <algorithm>
#include <cstdio>

namespace kestrel::platform {
namespace {

constexpr char FirstLetter = 'C';
constexpr char LastLetter = 'Z';

bool IsDiskName(std::string_view name) {
    // At least one letter must follow "sd" and every one must be lowercase, so "sd" alone and
    // partitions such as "sda1" are skipped.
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
    // The first name that passes IsGenericName is returned; if there were several, directory order
    // decides.
    for (const auto& entry : it) {
        std::string name = entry.path().filename().string();
        if (IsGenericName(name)) return name;
    }
    return {};
}

std::optional<std::array<unsigned, 4>> ScsiAddressOf(const std::filesystem::path& sysRoot,
                                                    const std::string& blockName) {
    std::error_code ec;
    const auto device = std::filesystem::canonical(sysRoot / "block" / blockName / "device", ec);
    if (ec) return std::nullopt;
    const std::string name = device.filename().string();
    std::array<unsigned, 4> address{};
    char end = 0;
    // The trailing %c makes a name with anything after the fourth number return 5 and be refused:
    // "2:0:0:1" gives 4, "2:0:0:1x" gives 5.
    if (std::sscanf(name.c_str(), "%u:%u:%u:%u%c", &address[0], &address[1], &address[2], &address[3], &end) != 4)
        return std::nullopt;
    return address;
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
    struct Named {
        std::optional<std::array<unsigned, 4>> address;
        std::string name;
    };
    std::vector<Named> found;
    found.reserve(names.size());
    for (auto& name : names) found.push_back({ScsiAddressOf(sysRoot, name), std::move(name)});
    std::sort(found.begin(), found.end(), [](const Named& a, const Named& b) {
        // Disks with a readable address sort before those without; two without an address fall
        // through to the name order.
        if (a.address.has_value() != b.address.has_value()) return a.address.has_value();
        // std::array compares element by element, so host decides first, then channel, target and
        // LUN: 6:0:0:1 sorts before 7:0:0:0.
        if (a.address && *a.address != *b.address) return *a.address < *b.address;
        return KernelDiskOrder(a.name, b.name);
    });
    names.clear();
    for (auto& disk : found) names.push_back(std::move(disk.name));

    std::vector<ScsiDisk> disks;
    char letter = FirstLetter;
    for (const auto& name : names) {
        if (letter > LastLetter) break;
        disks.push_back({letter++, name, FindGenericNode(sysRoot, name)});
    }
    return disks;
}

} // namespace kestrel::platform
