#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kestrel::platform {

// A small file that the jobs of one working directory coordinate through, whether they run on
// threads of one program, in several programs, or on several hosts sharing the folder:
//  - one lock for short critical sections (Lock/Unlock);
//  - holder slots: a job keeps one slot locked while it lives, so the others can tell a live job's
//    entries from those of a job that died (the kernel, or the file server, drops a dead holder's
//    locks);
//  - its text, read and rewritten in place under the lock, so the file, and the locks on it, stay.
// The locks are open-file-description locks: every SharedLockFile is its own owner, so two objects
// in one process exclude each other as two processes do. They lie far beyond the text, so reading
// and writing it never meets them.
class SharedLockFile {
public:
    // Opens the file, creating it (empty) when it is missing; nullopt with the reason in error when
    // it can be neither opened for writing nor created.
    static std::optional<SharedLockFile> Open(const std::filesystem::path& path, std::string& error);

    SharedLockFile(SharedLockFile&& other) noexcept;
    SharedLockFile& operator=(SharedLockFile&& other) noexcept;
    SharedLockFile(const SharedLockFile&) = delete;
    SharedLockFile& operator=(const SharedLockFile&) = delete;
    ~SharedLockFile();

    // Waits for the critical section's lock; false when the lock cannot be had at all.
    bool Lock();
    void Unlock();

    // Locks the first free holder slot without waiting; nullopt when every slot is taken.
    std::optional<int> TakeSlot();
    void ReleaseSlot(int slot);
    // Whether another owner holds the slot (a live job); false also for a slot nobody holds.
    bool SlotHeldElsewhere(int slot) const;

    // The whole text (a missing text reads as empty); nullopt when it cannot be read.
    std::optional<std::string> ReadText() const;
    // Rewrites the text in place and makes it last (see RewriteOpenFileInPlace).
    bool WriteText(std::string_view text);

    static constexpr int SlotCount = 4096;

private:
    explicit SharedLockFile(int fd) : fd_(fd) {}
    int fd_ = -1;
};

} // namespace kestrel::platform
