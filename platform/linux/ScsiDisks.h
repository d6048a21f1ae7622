#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel::platform {

// One SCSI disk of the host and the drive letter it is given.
struct ScsiDisk {
    char letter = 0;          // 'C' .. 'Z'
    std::string blockName;    // "sdb"
    std::string genericName;  // "sg1"; empty when the disk has no generic node
};

// True when a names a disk the kernel created before b (sda < sdb < sdz < sdaa < sdab < sdba).
bool KernelDiskOrder(std::string_view a, std::string_view b);

// The generic node of a block disk, from <sysRoot>/block/<blockName>/device/scsi_generic/.
std::string FindGenericNode(const std::filesystem::path& sysRoot, const std::string& blockName);

// The host's SCSI disks (<sysRoot>/block/sd*) in kernel order, given the letters C to Z; disks
// after the 24th get none.
std::vector<ScsiDisk> EnumerateScsiDisks(const std::filesystem::path& sysRoot);

} // namespace kestrel::platform
