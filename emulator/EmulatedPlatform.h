#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "emulator/Machine.h"
#include "emulator/Scenario.h"
#include "emulator/Trace.h"
#include "platform/Platform.h"

namespace kestrel::emulator {

// The emulated Windows PC behind the Platform interface. It reads the request bytes by the wire
// layouts and answers as the drives, the drivers, the ASPI library and the readers would.
//
// Port-driver and ASPI requests name their data buffers by address inside the packet; the
// emulated drivers use the buffer passed as the call's output buffer (port drivers) or the
// request's data buffer (ASPI) instead, sized by the packet as a real driver would size it.
//
// Threads. The machine guards its own state as a real PC's hardware and OS would: several threads
// may call the Platform functions at once (each on its own handles and readers), and each gets the
// answer it would get alone. One lock (the machine's) covers the machine, its readers, the handle
// table, the recorded sleeps and the ASPI queue; every Platform call holds it while it works on
// them and writes its trace line (so the trace's order is the order things happened), and never
// while it waits (a Sleep's real-time wait runs unlocked, so jobs on two readers overlap in
// time), while the ASPI library calls a completion routine, or while the console sink runs. The
// work done under the lock is short (copying, comparing and, with a trace, hashing at most 64 KiB),
// so readers served at once with real sleeps take little longer than one.
// The ASPI library's thread carries out one batch of requests at a time, in the order they were
// submitted, whoever's wait set it going. The console sink is called for one line at a time, on
// the caller's thread, under a lock of its own: it must not call ConsoleLine itself.
class EmulatedPlatform : public platform::Platform {
public:
    explicit EmulatedPlatform(Scenario scenario);

    // The machine itself, unlocked: only for a quiescent machine (no Platform call running on any
    // thread), as tests use it before and after a run. WithMachine is the locked way.
    Machine& GetMachine() { return machine_; }
    // Runs f(Machine&) under the machine's lock and returns what it returns; f must not call this
    // platform.
    template <class F>
    decltype(auto) WithMachine(F&& f) {
        std::lock_guard lock(mutex_);
        return std::forward<F>(f)(machine_);
    }
    // Safe at any time; once it returns, no trace line goes to the output it replaced.
    void SetTrace(std::ostream* out) { trace_.SetOut(out); }
    void SetConsoleSink(std::function<void(std::string_view)> sink);
    // Unplug and re-plug every reader: the loaders leave, the flash stays.
    void Replug();
    // Handles (devices, drivers, registry keys, libraries) opened and not yet closed.
    int OpenHandleCount() const;
    // ASPI requests submitted and not completed yet.
    size_t PendingAspiRequests() const;
    // Every Sleep in order, in milliseconds (a copy: other threads may go on sleeping).
    std::vector<uint32_t> Sleeps() const;

    platform::OsVersion GetVersion() override;
    platform::LocalDate GetLocalDate() override;
    void Sleep(uint32_t milliseconds) override;
    void ConsoleLine(std::string_view text) override;

    uint32_t GetLogicalDrives() override;
    platform::Handle CreateFile(std::string_view name, uint32_t access, uint32_t share, uint32_t flags) override;
    bool DeviceIoControl(platform::Handle handle, uint32_t code, const uint8_t* in, uint32_t inLength,
                         uint8_t* out, uint32_t outLength, uint32_t* returned) override;
    void CloseHandle(platform::Handle handle) override;

    platform::Handle RegOpenKey(std::string_view path) override;
    bool RegQueryValue(platform::Handle key, std::string_view valueName, uint8_t* buffer, uint32_t* size) override;
    void RegCloseKey(platform::Handle key) override;

    platform::Handle LoadLibrary(std::string_view name) override;
    bool HasProcedure(platform::Handle library, std::string_view procedure) override;
    void FreeLibrary(platform::Handle library) override;
    uint32_t GetAspi32SupportInfo() override;
    uint8_t SendAspi32Command(std::unique_ptr<platform::AspiRequest> request) override;

private:
    enum class HandleKind { Drive, Driver, RegistryKey, Library };
    struct OpenHandle {
        HandleKind kind;
        std::string name;   // as opened
        char drive = 0;     // Drive
        std::string driver; // Driver: the driver file
        uint32_t share = 0;
    };

    // All of these expect the machine's lock to be held.
    platform::Handle Add(OpenHandle handle);
    const OpenHandle* Find(platform::Handle handle, HandleKind kind) const;
    bool ExclusivelyOpen(const std::string& driver, uint32_t share) const;

    bool ServePassThrough(char drive, const uint8_t* in, uint32_t inLength, uint8_t* out, uint32_t outLength,
                          uint32_t* returned);
    bool ServeSelfDriver(uint32_t code, const uint8_t* in, uint32_t inLength, uint8_t* out, uint32_t outLength);
    bool ServePortDriver(uint32_t code, const uint8_t* in, uint32_t inLength, uint8_t* out, uint32_t outLength);
    bool ServeFunctionPacket(uint32_t code, const uint8_t* in, uint8_t* out, uint32_t outLength);
    bool ServeCdbPacket(const uint8_t* in, uint8_t* out, uint32_t outLength);

    // Carries out the ASPI requests accepted and not yet carried out, in the order they came, on
    // the library's thread. Called without the machine's lock.
    void CompletePendingAspi();
    // Takes the machine's lock for the request's execution and lets it go before the completion
    // routine runs.
    void CompleteAspi(std::unique_ptr<platform::AspiRequest> request, std::optional<bool> arrived);
    void TraceAspi(const platform::AspiRequest& request, uint8_t status, bool executed);

    // Lock order: aspiLibrary_, then mutex_, then the trace's own lock. consoleMutex_ is never
    // held with another.
    mutable std::mutex mutex_;   // the machine's lock: everything below but the trace and the sink
    std::mutex aspiLibrary_;     // the library's thread: one batch of requests at a time
    std::mutex consoleMutex_;    // one console line at a time; guards consoleSink_
    Machine machine_;
    Trace trace_;
    struct PendingAspi {
        std::unique_ptr<platform::AspiRequest> request;
        std::optional<bool> arrived; // the fault script's verdict, taken at submission
    };
    std::vector<PendingAspi> aspiPending_;
    std::function<void(std::string_view)> consoleSink_;
    std::map<platform::Handle, OpenHandle> handles_;
    platform::Handle nextHandle_ = 0x100;
    std::vector<uint32_t> sleeps_;
};

} // namespace kestrel::emulator
