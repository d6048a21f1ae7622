/*
 * Serves the platform calls against the emulated machine. Drive, driver, registry and library
 * opens become entries in one handle table, and each later call checks its handle's kind before it
 * reaches the machine. One mutex guards the machine, the handle table, the sleep record and the
 * trace; the console sink has its own lock. Sleep advances the virtual clock and is where pending
 * ASPI requests get completed, and FreeLibrary completes them too. Most calls write their trace
 * line under the lock, so the trace keeps the order of the calls.
 */
#include "emulator/EmulatedPlatform.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <iostream>
#include <thread>

#include "platform/WireLayouts.h"

namespace kestrel::emulator {
namespace {

constexpr std::string_view DevicePrefix = "\\\\.\\";
constexpr std::string_view AspiLibrary = "WNASPI32";

// "\\.\E:" names drive E.
std::optional<char> DriveLetterOf(std::string_view deviceName) {
    // Only a letter followed by a colon names a drive. It comes back upper-case, so \\.\e: and
    // \\.\E: reach the same drive.
    if (deviceName.size() != 2 || deviceName[1] != ':' || !std::isalpha(static_cast<unsigned char>(deviceName[0])))
        return std::nullopt;
    return static_cast<char>(std::toupper(static_cast<unsigned char>(deviceName[0])));
}

std::string UpperCase(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

EmulatedPlatform::EmulatedPlatform(Scenario scenario)
    : machine_(std::move(scenario)), consoleSink_([](std::string_view text) { std::cout << text << std::flush; }) {}

void EmulatedPlatform::SetConsoleSink(std::function<void(std::string_view)> sink) {
    std::lock_guard lock(consoleMutex_);
    consoleSink_ = std::move(sink);
}

void EmulatedPlatform::Replug() {
    std::lock_guard lock(mutex_);
    machine_.Replug();
}

int EmulatedPlatform::OpenHandleCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(handles_.size());
}

size_t EmulatedPlatform::PendingAspiRequests() const {
    std::lock_guard lock(mutex_);
    return aspiPending_.size();
}

std::vector<uint32_t> EmulatedPlatform::Sleeps() const {
    std::lock_guard lock(mutex_);
    return sleeps_;
}

platform::OsVersion EmulatedPlatform::GetVersion() {
    std::lock_guard lock(mutex_);
    return machine_.Version();
}

platform::LocalDate EmulatedPlatform::GetLocalDate() {
    std::lock_guard lock(mutex_);
    return machine_.Date();
}

void EmulatedPlatform::Sleep(uint32_t milliseconds) {
    bool realTime = false;
    {
        std::lock_guard lock(mutex_);
        // Every sleep is recorded and moves the virtual clock, even when the machine does not run
        // in real time.
        sleeps_.push_back(milliseconds);
        machine_.AdvanceClock(milliseconds);
        trace_.Write([&]() -> TraceLine { return {{"via", "sleep"}, {"ms", milliseconds}}; });
        realTime = machine_.RealTime();
    }
    // The wait itself holds no lock: other threads' requests go on meanwhile.
    if (realTime) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    // Pending ASPI requests are completed after the wait and outside the machine's lock, so their
    // completion routines can call back into the platform.
    CompletePendingAspi();
}

// The sink runs outside the machine's lock (it may ask the platform for something), one line at
// a time so that lines of two threads never mix.
void EmulatedPlatform::ConsoleLine(std::string_view text) {
    std::lock_guard lock(consoleMutex_);
    if (consoleSink_) consoleSink_(text);
}

uint32_t EmulatedPlatform::GetLogicalDrives() {
    std::lock_guard lock(mutex_);
    return machine_.DriveMask();
}

platform::Handle EmulatedPlatform::Add(OpenHandle handle) {
    // Each open takes the next number from the counter.
    platform::Handle h = nextHandle_++;
    handles_.emplace(h, std::move(handle));
    return h;
}

const EmulatedPlatform::OpenHandle* EmulatedPlatform::Find(platform::Handle handle, HandleKind kind) const {
    auto it = handles_.find(handle);
    // A handle of another kind counts as unknown, so a registry handle cannot stand in for a
    // library.
    return it != handles_.end() && it->second.kind == kind ? &it->second : nullptr;
}

// A driver opened without sharing admits no second opener, and is not admitted while open.
bool EmulatedPlatform::ExclusivelyOpen(const std::string& driver, uint32_t share) const {
    // For example, a driver held with share 0 blocks every new opener, while one held with sharing
    // blocks only an opener that asks for share 0.
    return std::any_of(handles_.begin(), handles_.end(), [&](const auto& entry) {
        const OpenHandle& h = entry.second;
        return h.kind == HandleKind::Driver && h.driver == driver && (share == 0 || h.share == 0);
    });
}

platform::Handle EmulatedPlatform::CreateFile(std::string_view name, uint32_t, uint32_t share, uint32_t) {
    std::lock_guard lock(mutex_);
    platform::Handle result = platform::InvalidHandle;
    if (name.starts_with(DevicePrefix)) {
        std::string_view device = name.substr(DevicePrefix.size());
        if (auto letter = DriveLetterOf(device)) {
            // A letter opens only when the machine has that drive.
            if (machine_.FindDrive(*letter)) result = Add({HandleKind::Drive, std::string(name), *letter, {}, share});
        } else if (auto driver = machine_.DriverFileFor(device)) {
            // A busy driver or an exclusive-open conflict leaves the result invalid.
            if (!machine_.DriverBusy(*driver) && !ExclusivelyOpen(*driver, share))
                result = Add({HandleKind::Driver, std::string(name), 0, *driver, share});
        }
    }
    // Every open is traced, failed ones included.
    trace_.Write([&]() -> TraceLine {
        return {{"via", "open"}, {"name", name}, {"ok", result != platform::InvalidHandle}};
    });
    return result;
}

bool EmulatedPlatform::DeviceIoControl(platform::Handle handle, uint32_t code, const uint8_t* in,
                                       uint32_t inLength, uint8_t* out, uint32_t outLength, uint32_t* returned) {
    // returned is zeroed before any check, so every failed call reports no bytes.
    if (returned != nullptr) *returned = 0;
    std::lock_guard lock(mutex_);
    auto it = handles_.find(handle);
    if (it == handles_.end()) return false;
    const OpenHandle& h = it->second;
    // A drive handle accepts only the SCSI pass-through request code.
    if (h.kind == HandleKind::Drive)
        return code == platform::RequestCode::ScsiPassThrough &&
               ServePassThrough(h.drive, in, inLength, out, outLength, returned);
    if (h.kind != HandleKind::Driver) return false;
    bool ok = false;
    // A driver whose file name ends in .SYS, in any case, is served as the self driver; any other
    // driver is served as the port driver.
    if (UpperCase(h.driver).ends_with(".SYS"))
        ok = ServeSelfDriver(code, in, inLength, out, outLength);
    else
        ok = ServePortDriver(code, in, inLength, out, outLength);
    // A driver call that succeeds reports the whole output length as returned.
    if (ok && returned != nullptr) *returned = outLength;
    return ok;
}

void EmulatedPlatform::CloseHandle(platform::Handle handle) {
    std::lock_guard lock(mutex_);
    auto it = handles_.find(handle);
    // Only drive and driver handles close here. A registry or library handle is traced with no
    // name and ok false, and it stays open.
    bool known = it != handles_.end() && (it->second.kind == HandleKind::Drive || it->second.kind == HandleKind::Driver);
    trace_.Write([&]() -> TraceLine {
        return {{"via", "close"}, {"name", known ? it->second.name : std::string()}, {"ok", known}};
    });
    if (known) handles_.erase(it);
}

platform::Handle EmulatedPlatform::RegOpenKey(std::string_view path) {
    std::lock_guard lock(mutex_);
    bool found = machine_.FindRegistryKey(path) != nullptr;
    trace_.Write([&]() -> TraceLine {
        return {{"via", "registry"}, {"key", path}, {"value", ""}, {"found", found}};
    });
    // A missing key gives no handle, but the lookup has already been traced.
    if (!found) return platform::InvalidHandle;
    return Add({HandleKind::RegistryKey, std::string(path), 0, {}, 0});
}

bool EmulatedPlatform::RegQueryValue(platform::Handle key, std::string_view valueName, uint8_t* buffer,
                                     uint32_t* size) {
    std::lock_guard lock(mutex_);
    const OpenHandle* h = Find(key, HandleKind::RegistryKey);
    const std::vector<uint8_t>* value = nullptr;
    if (h != nullptr) {
        const RegistryValues* values = machine_.FindRegistryKey(h->name);
        // The value name is lower-cased to match the form in which BuildDriveLetterRegistry stores
        // it.
        auto it = values->find(RegistryLookupName(valueName));
        if (it != values->end()) value = &it->second;
    }
    trace_.Write([&]() -> TraceLine {
        return {{"via", "registry"},
                {"key", h ? h->name : std::string()},
                {"value", valueName},
                {"found", value != nullptr}};
    });
    if (value == nullptr || size == nullptr) return false;
    // For example, a two-byte letter value queried with room 1 sets size to 2 and returns false
    // without copying. A null buffer likewise gets only the size.
    uint32_t room = *size;
    *size = static_cast<uint32_t>(value->size());
    // Too small a buffer gets nothing, only the size it would need.
    if (buffer == nullptr || room < value->size()) return false;
    std::copy(value->begin(), value->end(), buffer);
    return true;
}

void EmulatedPlatform::RegCloseKey(platform::Handle key) {
    std::lock_guard lock(mutex_);
    // Closing an unknown handle or one of another kind does nothing.
    if (Find(key, HandleKind::RegistryKey) != nullptr) handles_.erase(key);
}

platform::Handle EmulatedPlatform::LoadLibrary(std::string_view name) {
    std::lock_guard lock(mutex_);
    std::string upper = UpperCase(name);
    // The name compares without case and with or without .DLL, so wnaspi32.dll and WNASPI32 both
    // load when ASPI is installed.
    if (upper.ends_with(".DLL")) upper.resize(upper.size() - 4);
    bool ok = machine_.AspiInstalled() && upper == AspiLibrary;
    trace_.Write([&]() -> TraceLine { return {{"via", "open"}, {"name", name}, {"ok", ok}}; });
    return ok ? Add({HandleKind::Library, std::string(name), 0, {}, 0}) : platform::InvalidHandle;
}

bool EmulatedPlatform::HasProcedure(platform::Handle library, std::string_view procedure) {
    std::lock_guard lock(mutex_);
    // Only the two ASPI procedures exist, and only on a loaded library handle.
    return Find(library, HandleKind::Library) != nullptr &&
           (procedure == "GetASPI32SupportInfo" || procedure == "SendASPI32Command");
}

void EmulatedPlatform::FreeLibrary(platform::Handle library) {
    bool loaded = false;
    {
        std::lock_guard lock(mutex_);
        // The lock is released before the pending requests are completed, because
        // CompletePendingAspi takes the machine's lock itself and the completion routines run
        // unlocked.
        loaded = Find(library, HandleKind::Library) != nullptr;
    }
    // The library finishes what it accepted before it goes (its completion routines run unlocked).
    if (loaded) CompletePendingAspi();
    std::lock_guard lock(mutex_);
    // The handle is found again under the retaken lock rather than kept from the first look, since
    // the table can change while the lock is released.
    const OpenHandle* h = Find(library, HandleKind::Library);
    trace_.Write([&]() -> TraceLine {
        return {{"via", "close"}, {"name", h ? h->name : std::string()}, {"ok", h != nullptr}};
    });
    if (h != nullptr) handles_.erase(library);
}

} // namespace kestrel::emulator
