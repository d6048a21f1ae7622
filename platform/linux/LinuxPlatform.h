#pragma once
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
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
    std::optional<ScsiDisk> DiskOfLetter(char letter);

    LinuxHostPaths paths_;
    std::unique_ptr<ScsiExecutor> executor_;
    std::function<void(std::string_view)> consoleSink_;
    // The letters as GetLogicalDrives last handed them out; opens go by this table so that a
    // letter keeps naming the same disk until the next enumeration.
    std::vector<ScsiDisk> disks_;
    bool disksKnown_ = false;
    std::map<Handle, int> openDrives_; // handle -> file descriptor
    Handle nextHandle_ = 1;
};

} // namespace kestrel::platform
