#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <span>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/WireLayouts.h"
#include "tests/support/PassThroughRequests.h"
#include "platform/linux/ScsiExecutor.h"
#include "tests/support/TempDir.h"

namespace kestrel::testing {

// An executor that records what it is handed and answers as told.
class RecordingExecutor : public platform::ScsiExecutor {
public:
    struct Call {
        int fd = -1;
        platform::PassThroughRequest request;
        std::vector<uint8_t> dataSeen; // the data span's contents when the call came in
        size_t dataSpanSize = 0;
        std::string nodeContent;       // what the file behind fd holds
        int accessMode = -1;
    };

    platform::ScsiOutcome answer{true, 0, 0, {}};
    uint8_t fillIn = 0xA7; // written over a data-in span
    std::vector<Call> calls;

    platform::ScsiOutcome Execute(int fd, const platform::PassThroughRequest& request, std::span<uint8_t> data) override {
        Call call{fd, request, {data.begin(), data.end()}, data.size(), ReadNode(fd), AccessMode(fd)};
        calls.push_back(call);
        if (request.direction == platform::DataDirection::In && answer.carriedOut)
            std::fill(data.begin(), data.end(), fillIn);
        return answer;
    }

private:
    static std::string ReadNode(int fd) {
        char text[32] = {};
        const ssize_t n = pread(fd, text, sizeof text - 1, 0);
        return n > 0 ? std::string(text, static_cast<size_t>(n)) : std::string();
    }
    static int AccessMode(int fd) {
        const int flags = fcntl(fd, F_GETFL);
        return flags < 0 ? -1 : (flags & O_ACCMODE);
    }
};

// A temporary /sys and /dev with the kernel's layout for SCSI disks and their generic nodes. Each
// fake generic node is a file holding its own name, so a test can tell which one was opened.
class FakeHost {
public:
    std::filesystem::path SysRoot() const { return dir_.Path() / "sys"; }
    std::filesystem::path DevRoot() const { return dir_.Path() / "dev"; }

    FakeHost() {
        std::filesystem::create_directories(SysRoot() / "block");
        std::filesystem::create_directories(DevRoot());
    }

    // genericName empty: a disk without a generic node.
    void AddDisk(const std::string& blockName, const std::string& genericName) {
        auto device = SysRoot() / "block" / blockName / "device";
        std::filesystem::create_directories(device);
        if (genericName.empty()) return;
        std::filesystem::create_directories(device / "scsi_generic" / genericName);
        std::ofstream(DevRoot() / genericName) << genericName;
    }
    // A disk whose device link leads, as on a real host, to the SCSI device named by its address
    // (host:channel:target:lun).
    void AddDiskAt(const std::string& blockName, const std::string& genericName, const std::string& address) {
        const auto device = SysRoot() / "devices" / ("host" + address.substr(0, address.find(':'))) / address;
        std::filesystem::create_directories(device / "scsi_generic" / genericName);
        std::filesystem::create_directories(SysRoot() / "block" / blockName);
        std::filesystem::create_directory_symlink(device, SysRoot() / "block" / blockName / "device");
        std::ofstream(DevRoot() / genericName) << genericName;
    }
    void AddBlockEntry(const std::string& name) { std::filesystem::create_directories(SysRoot() / "block" / name); }
    void RemoveDisk(const std::string& blockName) { std::filesystem::remove_all(SysRoot() / "block" / blockName); }

private:
    TempDir dir_;
};

} // namespace kestrel::testing
