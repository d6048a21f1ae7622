#pragma once
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/Platform.h"
#include "platform/linux/ScsiDisks.h"
#include "platform/linux/ScsiExecutor.h"

namespace kestrel::platform {

// Where the host's kernel shows its devices; tests point both at a temporary tree.
struct LinuxHostPaths {
    std::filesystem::path sysRoot = "/sys";
    std::filesystem::path devRoot = "/dev";
};

// The native host. Drive letters C to Z are the kernel's SCSI disks in kernel order; opening
// "\\.\E:" opens that disk's SCSI generic node read-write, and the pass-through request is carried
// out there. There is no registry, self driver, port driver or ASPI library: opening them fails.
//
// Threads. Several sessions may use one LinuxPlatform on several threads at once, each on its own
// handles: one lock guards the drive-letter table, the handle table and the console sink, and is
// held only for looking them up or changing them, never across a file-system walk of the disks, an
// open, or a SCSI command, so commands on distinct handles run in parallel (the executor must allow
// that, see ScsiExecutor.h). A handle closed while a command is still running on it keeps its node
// open until that command returns. The console sink is called one line at a time under a lock of
// its own (it must not call ConsoleLine itself).
class LinuxPlatform : public Platform {
public:
    // executor null: SG_IO through sg3_utils.
    explicit LinuxPlatform(LinuxHostPaths paths = {}, std::unique_ptr<ScsiExecutor> executor = nullptr);
    ~LinuxPlatform() override;
    LinuxPlatform(const LinuxPlatform&) = delete;
    LinuxPlatform& operator=(const LinuxPlatform&) = delete;

    // Where ConsoleLine writes (default: standard output, text as given).
    void SetConsoleSink(std::function<void(std::string_view)> sink);

    OsVersion GetVersion() override;
    LocalDate GetLocalDate() override;
    void Sleep(uint32_t milliseconds) override;
    void ConsoleLine(std::string_view text) override;

    uint32_t GetLogicalDrives() override;
    Handle CreateFile(std::string_view name, uint32_t access, uint32_t share, uint32_t flags) override;
    bool DeviceIoControl(Handle handle, uint32_t code, const uint8_t* in, uint32_t inLength, uint8_t* out,
                         uint32_t outLength, uint32_t* returned) override;
    void CloseHandle(Handle handle) override;

    Handle RegOpenKey(std::string_view path) override;
    bool RegQueryValue(Handle key, std::string_view valueName, uint8_t* buffer, uint32_t* size) override;
    void RegCloseKey(Handle key) override;

    Handle LoadLibrary(std::string_view name) override;
    bool HasProcedure(Handle library, std::string_view procedure) override;
    void FreeLibrary(Handle library) override;
    uint32_t GetAspi32SupportInfo() override;
    uint8_t SendAspi32Command(std::unique_ptr<AspiRequest> request) override;

private:
    // An open generic node; the descriptor is closed with the last reference, so a command running
    // on it when the handle is closed finishes on the node it began on.
    struct OpenNode {
        explicit OpenNode(int descriptor) : fd(descriptor) {}
        ~OpenNode();
        OpenNode(const OpenNode&) = delete;
        OpenNode& operator=(const OpenNode&) = delete;
        const int fd;
    };

    std::optional<ScsiDisk> DiskOfLetter(char letter);

    const LinuxHostPaths paths_;
    const std::unique_ptr<ScsiExecutor> executor_; // shared by every thread, see ScsiExecutor.h

    std::mutex consoleMutex_; // one console line at a time; guards consoleSink_
    std::function<void(std::string_view)> consoleSink_;

    std::mutex mutex_; // guards everything below
    // The letters as GetLogicalDrives last handed them out; opens go by this table so that a
    // letter keeps naming the same disk until the next enumeration.
    std::vector<ScsiDisk> disks_;
    bool disksKnown_ = false;
    std::map<Handle, std::shared_ptr<OpenNode>> openDrives_;
    Handle nextHandle_ = 1;
};

} // namespace kestrel::platform
