/*
 * Wraps another platform and forwards every call to it unchanged, except that DeviceIoControl
 * first passes through Wait. The test arms a hold with HoldNextRequest, polls Holding or
 * RequestOnWindowThread from its own thread while the job's request blocks, then calls Release.
 * All four flags are guarded by one mutex, and a condition variable wakes the held thread. Because
 * released_ is never cleared, a request armed after Release passes at once.
 */
#pragma once
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/Platform.h"

namespace kestrel::testing {

// A platform whose next device request, once asked for, hangs as a slow drive's does, until the
// test lets it go on; everything else goes straight through to the inner platform.
class HeldPlatform : public platform::Platform {
public:
    // inner must outlive this wrapper, since every call is forwarded through the reference;
    // windowThread is the only thread whose armed request is noted rather than held.
    explicit HeldPlatform(platform::Platform& inner, std::thread::id windowThread)
        : inner_(inner), windowThread_(windowThread) {}

    // The next DeviceIoControl waits until Release. A request made on the window's thread is not
    // held (that would hang the test instead of failing it); it is noted instead.
    void HoldNextRequest() {
        std::lock_guard lock(mutex_);
        armed_ = true;
    }
    // The flag is set under the lock but notified after it is dropped; the waiter reads released_
    // under the same lock, so a Release that comes before the wait is not lost.
    void Release() {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
    }
    // True only while a request thread is blocked inside Wait; the test polls this to know the job
    // has reached the device.
    bool Holding() const {
        std::lock_guard lock(mutex_);
        return holding_;
    }
    // Once set this stays true, so a single request on the window's thread is still visible after
    // the job ends.
    bool RequestOnWindowThread() const {
        std::lock_guard lock(mutex_);
        return onWindowThread_;
    }

    platform::OsVersion GetVersion() override { return inner_.GetVersion(); }
    platform::LocalDate GetLocalDate() override { return inner_.GetLocalDate(); }
    void Sleep(uint32_t milliseconds) override { inner_.Sleep(milliseconds); }
    void ConsoleLine(std::string_view text) override { inner_.ConsoleLine(text); }
    uint32_t GetLogicalDrives() override { return inner_.GetLogicalDrives(); }
    platform::Handle CreateFile(std::string_view name, uint32_t access, uint32_t share, uint32_t flags) override {
        return inner_.CreateFile(name, access, share, flags);
    }
    // Only device requests pass through Wait, so version, drive, registry, library and ASPI calls
    // are never held.
    bool DeviceIoControl(platform::Handle handle, uint32_t code, const uint8_t* in, uint32_t inLength, uint8_t* out,
                         uint32_t outLength, uint32_t* returned) override {
        Wait();
        return inner_.DeviceIoControl(handle, code, in, inLength, out, outLength, returned);
    }
    void CloseHandle(platform::Handle handle) override { inner_.CloseHandle(handle); }
    platform::Handle RegOpenKey(std::string_view path) override { return inner_.RegOpenKey(path); }
    bool RegQueryValue(platform::Handle key, std::string_view valueName, uint8_t* buffer, uint32_t* size) override {
        return inner_.RegQueryValue(key, valueName, buffer, size);
    }
    void RegCloseKey(platform::Handle key) override { inner_.RegCloseKey(key); }
    platform::Handle LoadLibrary(std::string_view name) override { return inner_.LoadLibrary(name); }
    bool HasProcedure(platform::Handle library, std::string_view procedure) override {
        return inner_.HasProcedure(library, procedure);
    }
    void FreeLibrary(platform::Handle library) override { inner_.FreeLibrary(library); }
    uint32_t GetAspi32SupportInfo() override { return inner_.GetAspi32SupportInfo(); }
    uint8_t SendAspi32Command(std::unique_ptr<platform::AspiRequest> request) override {
        return inner_.SendAspi32Command(std::move(request));
    }

private:
    // Clearing armed_ before waiting means only one request is held per HoldNextRequest; later
    // requests go straight through.
    void Wait() {
        std::unique_lock lock(mutex_);
        if (!armed_) return;
        armed_ = false;
        if (std::this_thread::get_id() == windowThread_) {
            onWindowThread_ = true;
            return;
        }
        holding_ = true;
        // The predicate covers both spurious wakeups and a Release that happened before this
        // thread got here.
        changed_.wait(lock, [this] { return released_; });
        holding_ = false;
    }

    platform::Platform& inner_;
    const std::thread::id windowThread_;
    // Mutable so the const getters can lock it.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool armed_ = false;
    bool holding_ = false;
    bool released_ = false;
    bool onWindowThread_ = false;
};

} // namespace kestrel::testing
