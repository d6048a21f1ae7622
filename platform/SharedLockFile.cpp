#include "platform/SharedLockFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/OperatorFile.h"

namespace kestrel::platform {
namespace {

// The byte the critical section locks, and the first slot's byte after it: far beyond any text.
constexpr off_t SectionByte = off_t{1} << 40;
constexpr off_t FirstSlotByte = SectionByte + 1;

bool SetLock(int fd, short type, off_t byte, bool wait) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = 1;
    for (;;) {
        if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) == 0) return true;
        if (errno != EINTR) return false;
    }
}

} // namespace

std::optional<SharedLockFile> SharedLockFile::Open(const std::filesystem::path& path, std::string& error) {
    // O_NOFOLLOW is not used: a shared counter may be reached through a link, and so is its lock.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "not a regular file";
        ::close(fd);
        return std::nullopt;
    }
    return SharedLockFile(fd);
}

SharedLockFile::SharedLockFile(SharedLockFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

SharedLockFile& SharedLockFile::operator=(SharedLockFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

// Closing the description drops every lock it holds.
SharedLockFile::~SharedLockFile() {
    if (fd_ >= 0) ::close(fd_);
}

bool SharedLockFile::Lock() { return SetLock(fd_, F_WRLCK, SectionByte, true); }

void SharedLockFile::Unlock() { SetLock(fd_, F_UNLCK, SectionByte, false); }

std::optional<int> SharedLockFile::TakeSlot() {
    for (int slot = 0; slot < SlotCount; ++slot) {
        if (SetLock(fd_, F_WRLCK, FirstSlotByte + slot, false)) return slot;
    }
    return std::nullopt;
}

void SharedLockFile::ReleaseSlot(int slot) { SetLock(fd_, F_UNLCK, FirstSlotByte + slot, false); }

bool SharedLockFile::SlotHeldElsewhere(int slot) const {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = FirstSlotByte + slot;
    lock.l_len = 1;
    // A slot whose state cannot be asked is taken as held: its entries then stay a live job's.
    if (::fcntl(fd_, F_OFD_GETLK, &lock) != 0) return true;
    return lock.l_type != F_UNLCK;
}

std::optional<std::string> SharedLockFile::ReadText() const {
    std::string text;
    char buffer[4096];
    off_t offset = 0;
    for (;;) {
        const ssize_t got = ::pread(fd_, buffer, sizeof buffer, offset);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (got == 0) return text;
        text.append(buffer, static_cast<size_t>(got));
        offset += got;
    }
}

bool SharedLockFile::WriteText(std::string_view text) { return RewriteOpenFileInPlace(fd_, text); }

} // namespace kestrel::platform
