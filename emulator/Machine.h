#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "emulator/Controller.h"
#include "emulator/DriveLetterRegistry.h"
#include "emulator/Scenario.h"
#include "platform/Platform.h"

namespace kestrel::emulator {

// The emulated PC: its OS version, drive letters (reader slots and ordinary disks), installed
// drivers, ASPI library, registry, local date and virtual clock, and the readers plugged in.
// It has no lock of its own: EmulatedPlatform, which owns it, reaches it only under the machine's
// lock (see EmulatedPlatform.h).
class Machine {
public:
    // A drive letter: a reader's slot, or an ordinary disk (reader < 0).
    struct Drive {
        char letter = 0;
        int reader = -1;
        int slot = 0;
    };

    explicit Machine(Scenario scenario);

    // Sleeps take as long as they say (otherwise only the virtual clock moves).
    bool RealTime() const { return scenario_.realTime; }
    platform::OsVersion Version() const;
    bool IsWindows9x() const; // Windows 95, 98 and Me
    bool IsLinux() const { return scenario_.os == OsName::Linux; }
    platform::LocalDate Date() const;

    uint32_t DriveMask() const;
    std::optional<Drive> FindDrive(char letter) const;
    // The installed driver file whose device name this is ("DARIVA" -> "DARIVA.SYS").
    std::optional<std::string> DriverFileFor(std::string_view deviceName) const;
    // An installed driver held open by another program: every open of it fails.
    bool DriverBusy(const std::string& driverFile) const;
    // The self driver DARIVA.SYS is installed, so it answers its FF CDBs on the readers' drives.
    bool SelfDriverInstalled() const { return DriverFileFor("DARIVA").has_value(); }

    bool AspiInstalled() const { return scenario_.aspiAdapters.has_value() && !IsLinux(); }
    int AspiAdapters() const { return AspiInstalled() ? *scenario_.aspiAdapters : 0; }
    Controller* ReaderOnAspi(int adapter, int target);

    // Null when the key does not exist on this machine.
    const RegistryValues* FindRegistryKey(std::string_view path) const;

    std::vector<Controller>& Readers() { return readers_; }
    const std::vector<Controller>& Readers() const { return readers_; }

    uint64_t ClockMs() const { return clockMs_; }
    void AdvanceClock(uint32_t milliseconds) { clockMs_ += milliseconds; }

    void Replug();
    // Pulls reader index out (its drives go, its loader leaves) or plugs it in again.
    void SetPlugged(size_t index, bool plugged);
    bool Plugged(size_t index) const { return plugged_.at(index); }

private:
    Scenario scenario_; // the PC's own part: its readers live in readers_
    std::vector<Controller> readers_;
    std::vector<bool> plugged_; // one per reader: in its socket
    Registry registry_;
    uint64_t clockMs_ = 0;
};

} // namespace kestrel::emulator
