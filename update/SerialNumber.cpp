#include "update/SerialNumber.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>

#include "platform/OperatorFile.h"
#include "update/JobReport.h"

namespace kestrel::update {
namespace {

constexpr uint32_t CemAfterRead = 0x0A;

// One hexadecimal number as the C library's "%x" conversion takes it: leading white space, an
// optional sign and "0x", then digits. Values beyond 32 bits saturate, so they fail the range test.
std::optional<uint32_t> NextHexNumber(const std::string& text, size_t& at) {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    auto isHex = [&](size_t i) { return i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i])); };
    if (at + 1 < text.size() && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X') && isHex(at + 2)) {
        at += 2;
    }
    if (!isHex(at)) return std::nullopt;
    uint64_t value = 0;
    for (; isHex(at); ++at) {
        const int digit = std::isdigit(static_cast<unsigned char>(text[at]))
                              ? text[at] - '0'
                              : std::tolower(static_cast<unsigned char>(text[at])) - 'a' + 10;
        value = std::min<uint64_t>(value * 16 + static_cast<uint64_t>(digit), 0xFFFFFFFFu);
    }
    const auto number = static_cast<uint32_t>(value);
    return negative ? static_cast<uint32_t>(0u - number) : number;
}

char HexDigit(unsigned value) { return "0123456789ABCDEF"[value & 0x0F]; }

std::string SerialFileText(const SerialCounter& counter) {
    char text[40];
    std::snprintf(text, sizeof text, "0x%x 0x%x 0x%x ", counter.cem, counter.pc, counter.cnt);
    return text;
}

// Where the counter really lives: a SERIAL.TXT that links to a counter kept elsewhere (one counter
// shared by several stations) is updated there, and the link stays a link.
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

// The atomic way: the new text goes into a new file beside the counter, which gets the old file's
// owner, group and mode, is synced, and is renamed over the counter; then the folder is synced. A
// crash leaves the old file or the new one, never a mixture; what may be left is the file beside it,
// which the next save removes. Any failure removes that file and leaves the counter as it was.
//
// NotThisWay means that nothing was touched and the counter has to be rewritten in place instead:
// the folder does not let us create a file, or the new file cannot be given the old one's owner
// (a user saving into a shared folder a counter that belongs to someone else). Anything else that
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

// The in-place way, for a counter that keeps its inode: the file is open for writing as `fd` and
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
//  - A shorter text leaves, until the cut, the tail of the old text behind the new one. The new
//    text ends with a blank, which ends its third number, and the reader stops after three
//    numbers, so the tail is never read. Only once the new text is on disk is the file cut to its
//    length and synced again.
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

// Stores the counter text so that the file stays the same file: its owner, group and mode, and its
// inode when other names link to it. A single-link file in a folder we may write to is replaced
// whole (the atomic way); a file with other hard links, in a folder we may not write to, or whose
// owner a new file could not get, is rewritten in place. A missing file is created the atomic way.
// A counter file that cannot be opened for writing stays as it is, whatever the folder allows.
bool SaveCounterFile(const std::filesystem::path& file, const std::string& contents) {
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

} // namespace

bool ReadSerialCounter(const std::filesystem::path& workDir, SerialCounter& counter, ui::Ui& ui,
                       ui::UpdateLog& log) {
    const auto file = platform::ReadOperatorFile(workDir / SerialFileName);
    if (!file) {
        ui::ShowErrorAndLog(ui, log, "Error!!!  Can Not Open Serial.txt !!!");
        return false;
    }
    const std::string& text = file->bytes;
    counter.readThisRun = true;

    // Reading stops at the first number that is not there; the rest keep the values held before.
    size_t at = 0;
    for (uint32_t* field : {&counter.cem, &counter.pc, &counter.cnt}) {
        const auto number = NextHexNumber(text, at);
        if (!number) break;
        *field = *number;
    }
    counter.cem = CemAfterRead;
    if (counter.pc > 0xFF || counter.cnt > 0xFFFF) {
        ui::ShowErrorAndLog(ui, log, "Error!!! CEM,PC,SERIAL Not Correct !!!");
        return false;
    }
    return true;
}

SerialDescriptor SerialDescriptorOf(const platform::LocalDate& date, const SerialCounter& counter) {
    const unsigned year = static_cast<unsigned>(date.year - 2000) & 0xFF;
    const unsigned month = static_cast<unsigned>(date.month);
    const unsigned day = static_cast<unsigned>(date.day);
    const unsigned nibbles[12] = {
        counter.cem >> 4,
        counter.cem,
        year,
        month,
        ((year >> 4) & 0x07) << 1 | ((day >> 4) & 0x01),
        day,
        counter.pc >> 4,
        counter.pc,
        counter.cnt >> 12,
        counter.cnt >> 8,
        counter.cnt >> 4,
        counter.cnt,
    };
    SerialDescriptor descriptor{};
    descriptor[0] = SerialDescriptorSize;
    descriptor[1] = 3;
    for (size_t i = 0; i < 12; ++i) descriptor[2 + 2 * i] = static_cast<uint8_t>(HexDigit(nibbles[i]));
    return descriptor;
}

SerialDescriptor BuildSerialDescriptor(const platform::LocalDate& date, const SerialCounter& counter,
                                       const info::UpdateData& updateData, ui::UpdateLog& log) {
    const SerialDescriptor descriptor = SerialDescriptorOf(date, counter);
    std::string line = "SERIAL NUMBER: ";
    for (size_t i = 0; i < 12; ++i) {
        const uint8_t character = updateData.serialValid ? updateData.serialText[i] : descriptor[2 + 2 * i];
        if (character != 0) line += static_cast<char>(character);
    }
    log.AppendLine(line);
    log.AppendLine(JobSeparator);
    return descriptor;
}

bool AdvanceSerialCounter(const std::filesystem::path& workDir, SerialCounter& counter, ui::Ui& ui) {
    counter.cnt = counter.cnt + 1 > 0xFFFF ? 0 : counter.cnt + 1;
    if (!SaveCounterFile(workDir / SerialFileName, SerialFileText(counter))) {
        ui::ShowError(ui, "nError!!! Cannot save [SERIAL.TXT], program terminate");
        return false;
    }
    return true;
}

} // namespace kestrel::update
