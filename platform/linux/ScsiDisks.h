#pragma once
#include <array>
#include <filesystem>
#include <optional>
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

// A disk's SCSI address, host:channel:target:lun, from the name of the device its
// <sysRoot>/block/<blockName>/device link leads to; nullopt when there is none to read.
std::optional<std::array<unsigned, 4>> ScsiAddressOf(const std::filesystem::path& sysRoot, const std::string& blockName);

// The host's SCSI disks (<sysRoot>/block/sd*) in the order of their SCSI addresses, given the
// letters C to Z; disks after the 24th get none. The kernel names the disks as their logical units
// come up, which for the slots of one reader (or readers plugged in at once) is not their order:
// by address, each reader's slots (one SCSI host per USB device) stand together and in LUN order,
// and readers in the order the host numbers them. A disk whose address cannot be read comes after
// those whose can, in the order of the kernel's names.
std::vector<ScsiDisk> EnumerateScsiDisks(const std::filesystem::path& sysRoot);

} // namespace kestrel::platform
