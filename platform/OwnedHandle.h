#pragma once
#include <utility>

#include "platform/Platform.h"

namespace kestrel::platform {

// The one owner of a platform handle: it closes the handle with the call that matches how it was
// opened, when it is destroyed or given another handle. Move-only, so a handle has exactly one
// owner and is closed exactly once.
template <void (Platform::*Close)(Handle)>
class OwnedHandle {
public:
    OwnedHandle() = default;
    OwnedHandle(Platform& platform, Handle handle) : platform_(&platform), handle_(handle) {}
    ~OwnedHandle() { reset(); }

    OwnedHandle(OwnedHandle&& other) noexcept
        : platform_(other.platform_), handle_(std::exchange(other.handle_, InvalidHandle)) {}
    OwnedHandle& operator=(OwnedHandle&& other) noexcept {
        if (this != &other) {
            reset();
            platform_ = other.platform_;
            handle_ = std::exchange(other.handle_, InvalidHandle);
        }
        return *this;
    }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;

    Handle get() const { return handle_; }
    bool valid() const { return handle_ != InvalidHandle; }
    explicit operator bool() const { return valid(); }

    // Closes the handle now, if there is one.
    void reset() {
        if (handle_ != InvalidHandle && platform_ != nullptr) (platform_->*Close)(handle_);
        handle_ = InvalidHandle;
    }

private:
    Platform* platform_ = nullptr;
    Handle handle_ = InvalidHandle;
};

// Drives and drivers (CreateFile), registry keys (RegOpenKey), libraries (LoadLibrary).
using FileHandle = OwnedHandle<&Platform::CloseHandle>;
using RegistryKey = OwnedHandle<&Platform::RegCloseKey>;
using LibraryHandle = OwnedHandle<&Platform::FreeLibrary>;

// The opens, each giving its owner; an owner that is not valid() means the open failed.
inline FileHandle OpenFile(Platform& platform, std::string_view name, uint32_t access, uint32_t share,
                           uint32_t flags) {
    return {platform, platform.CreateFile(name, access, share, flags)};
}
inline RegistryKey OpenRegistryKey(Platform& platform, std::string_view path) {
    return {platform, platform.RegOpenKey(path)};
}
inline LibraryHandle OpenLibrary(Platform& platform, std::string_view name) {
    return {platform, platform.LoadLibrary(name)};
}

} // namespace kestrel::platform
