/*
 * Walks the SCSI disks under the sys root, collects disks lacking a generic node and nodes this
 * user cannot open read-write, and reports one group with its fix.
 */
#include "platform/linux/HostAccess.h"

#include <unistd.h>

#include <vector>

#include "platform/linux/ScsiDisks.h"

namespace kestrel::platform {
namespace {

std::string Joined(const std::vector<std::string>& names) {
    std::string text;
    // Names joined by ", ", with no separator before the first.
    for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

} // namespace

std::optional<std::string> DiagnoseReaderAccess(const LinuxHostPaths& paths) {
    std::vector<std::string> withoutNode;
    std::vector<std::string> closed;
    for (const ScsiDisk& disk : EnumerateScsiDisks(paths.sysRoot)) {
        if (disk.genericName.empty()) {
            withoutNode.push_back((paths.devRoot / disk.blockName).string());
            continue;
        }
        const auto node = paths.devRoot / disk.genericName;
        if (::access(node.c_str(), R_OK | W_OK) != 0) closed.push_back(node.string());
    }
    // Missing nodes are reported first; a disk without a node was never checked for access.
    if (!withoutNode.empty()) {
        return "no SCSI generic node for " + Joined(withoutNode) +
               ": load the sg module (sudo modprobe sg), then look again";
    }
    if (!closed.empty()) {
        return "cannot open " + Joined(closed) +
               " for reading and writing: install the udev rule 60-kestrel-isp.rules and join the plugdev "
               "group (then log in again), or run as root";
    }
    return std::nullopt;
}

} // namespace kestrel::platform
