#include "platform/linux/LinuxPlatform.h"

#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

#include "platform/WireLayouts.h"
#include "platform/linux/PassThroughCall.h"
#include "platform/linux/SgPtExecutor.h"

namespace kestrel::platform {
namespace {

// "\\.\E:" -> 'E'; anything else (a driver's name, a path, a letter outside C..Z) -> 0.
char DriveLetterOfName(std::string_view name) {
    constexpr std::string_view prefix = "\\\\.\\";
    if (name.size() != prefix.size() + 2 || !name.starts_with(prefix) || name.back() != ':') return 0;
    char letter = name[prefix.size()];
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    return letter >= 'C' && letter <= 'Z' ? letter : 0;
}

uint8_t LeadingNumber(const char*& text) {
    unsigned value = 0;
    while (*text >= '0' && *text <= '9') value = value * 10 + static_cast<unsigned>(*text++ - '0');
    return static_cast<uint8_t>(value > 255 ? 255 : value);
}

void WriteToStandardOutput(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

std::unique_ptr<ScsiExecutor> OrSgPtExecutor(std::unique_ptr<ScsiExecutor> executor) {
    if (!executor) executor = std::make_unique<SgPtExecutor>();
    return executor;
}

} // namespace

LinuxPlatform::OpenNode::~OpenNode() { ::close(fd); }

LinuxPlatform::LinuxPlatform(LinuxHostPaths paths, std::unique_ptr<ScsiExecutor> executor)
    : paths_(std::move(paths)), executor_(OrSgPtExecutor(std::move(executor))), consoleSink_(WriteToStandardOutput) {}

// The nodes still open are closed with the table.
LinuxPlatform::~LinuxPlatform() = default;

void LinuxPlatform::SetConsoleSink(std::function<void(std::string_view)> sink) {
    std::lock_guard lock(consoleMutex_);
    consoleSink_ = std::move(sink);
}

OsVersion LinuxPlatform::GetVersion() {
    OsVersion version{OsFamily::Linux, 0, 0};
    utsname names{};
    if (uname(&names) == 0) {
        const char* release = names.release;
        version.major = LeadingNumber(release);
        if (*release == '.') version.minor = LeadingNumber(++release);
    }
    return version;
}

LocalDate LinuxPlatform::GetLocalDate() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr) return {};
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

void LinuxPlatform::Sleep(uint32_t milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

void LinuxPlatform::ConsoleLine(std::string_view text) {
    std::lock_guard lock(consoleMutex_);
    if (consoleSink_) consoleSink_(text);
}

uint32_t LinuxPlatform::GetLogicalDrives() {
    // The walk of /sys runs unlocked; the table is replaced whole.
    std::vector<ScsiDisk> disks = EnumerateScsiDisks(paths_.sysRoot);
    uint32_t mask = 0;
    for (const auto& disk : disks) mask |= 1u << (disk.letter - 'A');
    std::lock_guard lock(mutex_);
    disks_ = std::move(disks);
    disksKnown_ = true;
    return mask;
}

std::optional<ScsiDisk> LinuxPlatform::DiskOfLetter(char letter) {
    bool known = false;
    {
        std::lock_guard lock(mutex_);
        known = disksKnown_;
    }
    if (!known) GetLogicalDrives();
    std::lock_guard lock(mutex_);
    for (const auto& disk : disks_) {
        if (disk.letter == letter) return disk;
    }
    return std::nullopt;
}

Handle LinuxPlatform::CreateFile(std::string_view name, uint32_t, uint32_t, uint32_t) {
    const char letter = DriveLetterOfName(name);
    if (letter == 0) return InvalidHandle;
    const auto disk = DiskOfLetter(letter);
    if (!disk || disk->genericName.empty()) return InvalidHandle;
    // The disk may have gone, and its name been reused, since the letters were handed out: only
    // the node that was behind this letter then will do.
    if (FindGenericNode(paths_.sysRoot, disk->blockName) != disk->genericName) return InvalidHandle;

    // Read-write on the generic node: the block node refuses vendor commands without CAP_SYS_RAWIO.
    const int fd = ::open((paths_.devRoot / disk->genericName).c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return InvalidHandle;
    auto node = std::make_shared<OpenNode>(fd);
    std::lock_guard lock(mutex_);
    const Handle handle = nextHandle_++;
    openDrives_.emplace(handle, std::move(node));
    return handle;
}

bool LinuxPlatform::DeviceIoControl(Handle handle, uint32_t code, const uint8_t* in, uint32_t inLength, uint8_t* out,
                                    uint32_t outLength, uint32_t* returned) {
    std::shared_ptr<OpenNode> node;
    {
        std::lock_guard lock(mutex_);
        const auto drive = openDrives_.find(handle);
        if (drive == openDrives_.end() || code != RequestCode::ScsiPassThrough) return false;
        node = drive->second;
    }
    // The command runs unlocked: commands on other handles go on meanwhile.
    return CarryOutPassThrough(*executor_, node->fd, in, inLength, out, outLength, returned);
}

void LinuxPlatform::CloseHandle(Handle handle) {
    std::shared_ptr<OpenNode> node;
    std::lock_guard lock(mutex_);
    const auto drive = openDrives_.find(handle);
    if (drive == openDrives_.end()) return;
    // Closed here, or by the command still running on it when that returns.
    node = std::move(drive->second);
    openDrives_.erase(drive);
}

Handle LinuxPlatform::RegOpenKey(std::string_view) { return InvalidHandle; }
bool LinuxPlatform::RegQueryValue(Handle, std::string_view, uint8_t*, uint32_t*) { return false; }
void LinuxPlatform::RegCloseKey(Handle) {}

Handle LinuxPlatform::LoadLibrary(std::string_view) { return InvalidHandle; }
bool LinuxPlatform::HasProcedure(Handle, std::string_view) { return false; }
void LinuxPlatform::FreeLibrary(Handle) {}
// No host adapters, status 0: never a usable ASPI manager.
uint32_t LinuxPlatform::GetAspi32SupportInfo() { return 0; }
// Refused at once, so no completion routine will ever run.
uint8_t LinuxPlatform::SendAspi32Command(std::unique_ptr<AspiRequest>) { return AspiSrb::StatusError; }

} // namespace kestrel::platform
