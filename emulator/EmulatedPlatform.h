#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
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
class EmulatedPlatform : public platform::Platform {
public:
    explicit EmulatedPlatform(Scenario scenario);

    Machine& GetMachine() { return machine_; }
    void SetTrace(std::ostream* out) { trace_.SetOut(out); }
    void SetConsoleSink(std::function<void(std::string_view)> sink);
    // Unplug and re-plug every reader: the loaders leave, the flash stays.
    void Replug() { machine_.Replug(); }
    // Handles (devices, drivers, registry keys, libraries) opened and not yet closed.
    int OpenHandleCount() const { return static_cast<int>(handles_.size()); }
    // ASPI requests submitted and not completed yet.
    size_t PendingAspiRequests() const { return aspiPending_.size(); }
    // Every Sleep in order, in milliseconds.
    const std::vector<uint32_t>& Sleeps() const { return sleeps_; }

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

    platform::Handle Add(OpenHandle handle);
    const OpenHandle* Find(platform::Handle handle, HandleKind kind) const;
    bool ExclusivelyOpen(const std::string& driver, uint32_t share) const;

    bool ServePassThrough(char drive, const uint8_t* in, uint32_t inLength, uint8_t* out, uint32_t outLength,
                          uint32_t* returned);
    bool ServeSelfDriver(uint32_t code, const uint8_t* in, uint32_t inLength, uint8_t* out, uint32_t outLength);
    bool ServePortDriver(uint32_t code, const uint8_t* in, uint32_t inLength, uint8_t* out, uint32_t outLength);
    bool ServeFunctionPacket(uint32_t code, const uint8_t* in, uint8_t* out, uint32_t outLength);
    bool ServeCdbPacket(const uint8_t* in, uint8_t* out, uint32_t outLength);

    // ASPI requests accepted and not yet carried out, in the order they came.
    void CompletePendingAspi();
    void CompleteAspi(std::unique_ptr<platform::AspiRequest> request, std::optional<bool> arrived);
    void TraceAspi(const platform::AspiRequest& request, uint8_t status, bool executed);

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
