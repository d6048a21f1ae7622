#include "platform/OperatorFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

namespace kestrel::platform {
namespace {

// Where the file really lives: a name that links to a file kept elsewhere (one counter shared by
// several stations) is updated there, and the link stays a link.
std::filesystem::path LinkTarget(std::filesystem::path file) {
    std::error_code error;
    for (int hops = 0; hops < 16 && std::filesystem::is_symlink(file, error); ++hops) {
        const auto link = std::filesystem::read_symlink(file, error);
        if (error) break;
        file = link.is_absolute() ? link : file.parent_path() / link;
    }
    return file;
}

// A file descriptor closed with the object.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int Get() const { return fd_; }
    void Reset(int fd) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    explicit operator bool() const { return fd_ >= 0; }
    // Closes now and tells whether the close went well (a delayed write error can show up here).
    bool Close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

// Writes all of `size` bytes at `offset`; a short write goes on where it stopped.
bool WriteAt(int fd, const char* data, size_t size, off_t offset) {
    while (size > 0) {
        const ssize_t written = ::pwrite(fd, data, size, offset);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        size -= static_cast<size_t>(written);
        offset += written;
    }
    return true;
}

// Makes a renamed or created name in `folder` last. A folder that cannot be opened for reading is
// left to the file system's own commit; one that does not sync directories (EINVAL) has nothing to
// sync.
bool SyncFolder(const std::filesystem::path& folder) {
    Descriptor dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) return true;
    return ::fsync(dir.Get()) == 0 || errno == EINVAL;
}

enum class Outcome { Saved, Failed, NotThisWay };

// The atomic way: the new text goes into a new file beside the old one, which gets the old file's
// owner, group and mode, is synced, and is renamed over it; then the folder is synced. A
// crash leaves the old file or the new one, never a mixture; what may be left is the file beside it,
// which the next save removes. Any failure removes that file and leaves the old one as it was.
//
// NotThisWay means that nothing was touched and the file has to be rewritten in place instead:
// the folder does not let us create a file, or the new file cannot be given the old one's owner
// (a user saving into a shared folder a file that belongs to someone else). Anything else that
// goes wrong (a full disk, a folder in the way of the new name) is a failed save.
Outcome ReplaceWhole(const std::filesystem::path& target, const std::string& contents, const struct stat* old) {
    auto temporary = target;
    temporary += ".new";
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    Descriptor out(::open(temporary.c_str(), flags, 0666));
    if (!out && errno == EEXIST) {
        // Left behind by a save that was cut off. unlink() refuses a folder, and then so do we.
        if (::unlink(temporary.c_str()) != 0) return Outcome::Failed;
        out.Reset(::open(temporary.c_str(), flags, 0666));
    }
    if (!out) return errno == EACCES || errno == EPERM || errno == EROFS ? Outcome::NotThisWay : Outcome::Failed;

    auto discard = [&](Outcome outcome) {
        if (out) out.Close();
        ::unlink(temporary.c_str());
        return outcome;
    };
    if (old != nullptr) {
        // Owner before mode: a change of owner clears the set-user and set-group bits.
        struct stat created {};
        if (::fstat(out.Get(), &created) != 0) return discard(Outcome::Failed);
        if ((created.st_uid != old->st_uid || created.st_gid != old->st_gid) &&
            ::fchown(out.Get(), old->st_uid, old->st_gid) != 0) {
            return discard(errno == EPERM ? Outcome::NotThisWay : Outcome::Failed);
        }
        if (::fchmod(out.Get(), old->st_mode & 07777) != 0) return discard(Outcome::Failed);
    }
    if (!WriteAt(out.Get(), contents.data(), contents.size(), 0) || ::fsync(out.Get()) != 0 || !out.Close()) {
        return discard(Outcome::Failed);
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) return discard(Outcome::Failed);
    // The new name is in place by now; if it cannot be made to last, the save still counts as failed.
    return SyncFolder(target.parent_path()) ? Outcome::Saved : Outcome::Failed;
}

// The in-place way, for a file that keeps its inode: the file is open for writing as `fd` and
// holds `oldSize` bytes. Every step leaves a file that reads as the old counter or as the new one
// in full:
//  - A longer text first grows the file with blanks. The old counter followed by blanks reads as
//    the old counter, and a failure here takes the blanks back off.
//  - The new text is then written over the start in one write() and synced. It is a few dozen
//    bytes at offset 0, so it lies in the first page and the first disk sector, and the file
//    already has room for it: the write changes no size (and, on a file system that overwrites in
//    place, allocates nothing). The kernel copies a write into the page cache a page at a time and
//    looks for a fatal signal only between pages, so a killed process leaves all of it or none; a
//    power cut writes that one sector whole or not at all, which is what disks give for a sector.
//  - A shorter text leaves, until the cut, the tail of the old text behind the new one (the caller's
//    format makes sure that such a tail is never read as part of the new text). Only once the new
//    text is on disk is the file cut to its length and synced again.
bool RewriteInPlace(int fd, off_t oldSize, const std::string& contents) {
    const auto newSize = static_cast<off_t>(contents.size());
    if (newSize > oldSize) {
        const std::string blanks(static_cast<size_t>(newSize - oldSize), ' ');
        if (!WriteAt(fd, blanks.data(), blanks.size(), oldSize) || ::fsync(fd) != 0) {
            [[maybe_unused]] const int ignored = ::ftruncate(fd, oldSize);
            return false;
        }
    }
    if (!WriteAt(fd, contents.data(), contents.size(), 0) || ::fsync(fd) != 0) return false;
    if (newSize < oldSize && (::ftruncate(fd, newSize) != 0 || ::fsync(fd) != 0)) return false;
    return true;
}

} // namespace

bool SaveOperatorFile(const std::filesystem::path& file, std::string_view text) {
    const std::string contents(text);
    const auto target = LinkTarget(file);
    // O_NONBLOCK only keeps a FIFO in the counter's place from holding up the open.
    Descriptor existing(::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!existing) return errno == ENOENT && ReplaceWhole(target, contents, nullptr) == Outcome::Saved;

    struct stat old {};
    if (::fstat(existing.Get(), &old) != 0 || !S_ISREG(old.st_mode)) return false;
    if (old.st_nlink == 1) {
        const Outcome outcome = ReplaceWhole(target, contents, &old);
        if (outcome != Outcome::NotThisWay) return outcome == Outcome::Saved;
    }
    return RewriteInPlace(existing.Get(), old.st_size, contents);
}

bool RewriteOpenFileInPlace(int fd, std::string_view text) {
    struct stat old {};
    if (::fstat(fd, &old) != 0 || !S_ISREG(old.st_mode)) return false;
    return RewriteInPlace(fd, old.st_size, std::string(text));
}

std::optional<OperatorFile> ReadOperatorFile(const std::filesystem::path& path, size_t limit) {
    std::error_code error;
    // A directory opens as a stream on some systems and fails only at the first read.
    if (std::filesystem::is_directory(path, error)) return std::nullopt;
    try {
        std::ifstream in(path, std::ios::binary);
        if (!in) return std::nullopt;
        OperatorFile file;
        in.seekg(0, std::ios::end);
        const std::streamoff end = in.tellg();
        file.length = end < 0 ? -1 : static_cast<int64_t>(end);
        in.clear();
        in.seekg(0, std::ios::beg);
        if (file.length >= 0) {
            file.bytes.resize(std::min<uint64_t>(static_cast<uint64_t>(file.length), limit));
            in.read(file.bytes.data(), static_cast<std::streamsize>(file.bytes.size()));
            file.bytes.resize(static_cast<size_t>(in.gcount()));
        } else {
            std::istreambuf_iterator<char> it(in), last;
            for (; it != last && file.bytes.size() < limit; ++it) file.bytes += *it;
        }
        if (in.bad()) return std::nullopt;
        return file;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace kestrel::platform
