/*
 * Builds the emulated PC from a scenario and answers the platform's questions about it: OS
 * version, date, drive letters, driver files, ASPI placement and registry keys. The constructor
 * moves each reader record into its own Controller, so afterwards readers_ is the only place
 * reader state lives. A parallel plugged_ flag per reader hides unplugged readers from drive and
 * ASPI lookups. Ordinary disks are always searched before reader slots.
 */
#include "emulator/Machine.h"

#include <algorithm>
#include <ctime>

namespace kestrel::emulator {

Machine::Machine(Scenario scenario) : scenario_(std::move(scenario)) {
    // Only the 9x family gets a drive-letter registry; elsewhere registry_ stays empty and
    // FindRegistryKey returns null for every path.
    if (IsWindows9x()) registry_ = BuildDriveLetterRegistry(scenario_);
    // Each reader's scenario record, flash images included, moves into its controller.
    readers_.reserve(scenario_.readers.size());
    for (ReaderSettings& settings : scenario_.readers) readers_.emplace_back(std::move(settings));
    // Cleared after the moves so scenario_ keeps no moved-from reader records.
    scenario_.readers.clear();
    // Every reader starts in its socket.
    plugged_.assign(readers_.size(), true);
}

platform::OsVersion Machine::Version() const {
    using platform::OsFamily;
    switch (scenario_.os) {
    case OsName::Win95: return {OsFamily::Windows9x, 4, 0};
    case OsName::Win98: return {OsFamily::Windows9x, 4, 10};
    case OsName::WinMe: return {OsFamily::Windows9x, 4, 90};
    case OsName::Nt4: return {OsFamily::WindowsNt, 4, 0};
    case OsName::Win2k: return {OsFamily::WindowsNt, 5, 0};
    case OsName::WinXp: return {OsFamily::WindowsNt, 5, 1};
    case OsName::Vista: return {OsFamily::WindowsNt, 6, 0};
    case OsName::Win7: return {OsFamily::WindowsNt, 6, 1};
    case OsName::Linux: return {OsFamily::Linux, 0, 0};
    }
    // Reached only for a value outside the listed enumerators: a zero-initialized version.
    return {};
}

bool Machine::IsWindows9x() const {
    return scenario_.os == OsName::Win95 || scenario_.os == OsName::Win98 || scenario_.os == OsName::WinMe;
}

platform::LocalDate Machine::Date() const {
    // A scenario date, when present, wins over the host clock and supplies the three LocalDate
    // fields in order.
    if (scenario_.date) return {(*scenario_.date)[0], (*scenario_.date)[1], (*scenario_.date)[2]};
    std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r is the POSIX form; tm_year counts from 1900 and tm_mon from 0, hence the
    // corrections below.
    localtime_r(&now, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

uint32_t Machine::DriveMask() const {
    uint32_t mask = 0;
    // Bit n stands for letter 'A' + n. With disk C and a reader holding E and F, the mask is 0x4 |
    // 0x10 | 0x20 = 0x34.
    for (char d : scenario_.disks) mask |= 1u << (d - 'A');
    for (size_t i = 0; i < readers_.size(); ++i) {
        if (!plugged_[i]) continue;
        for (char l : readers_[i].Settings().slots) mask |= 1u << (l - 'A');
    }
    return mask;
}

std::optional<Machine::Drive> Machine::FindDrive(char letter) const {
    // Disks come first, so a letter listed both as a disk and as a slot resolves to the disk,
    // marked by reader -1.
    if (std::find(scenario_.disks.begin(), scenario_.disks.end(), letter) != scenario_.disks.end())
        return Drive{letter, -1, 0};
    for (size_t i = 0; i < readers_.size(); ++i) {
        if (!plugged_[i]) continue;
        const auto& slots = readers_[i].Settings().slots;
        auto it = std::find(slots.begin(), slots.end(), letter);
        // The first plugged reader that owns the letter wins, and slot is the letter's position in
        // that reader's slot list.
        if (it != slots.end()) return Drive{letter, int(i), int(it - slots.begin())};
    }
    return std::nullopt;
}

std::optional<std::string> Machine::DriverFileFor(std::string_view deviceName) const {
    if (IsLinux() || deviceName.empty()) return std::nullopt;
    // Both sides go through RegistryLookupName, so names match however that function normalizes
    // them. The extension is stripped first: "DARIVA.SYS" is compared as "DARIVA".
    std::string wanted = RegistryLookupName(deviceName);
    for (const std::string& file : scenario_.drivers) {
        // With no dot, find returns npos and substr keeps the whole name.
        std::string base = RegistryLookupName(file.substr(0, file.find('.')));
        if (base == wanted) return file;
    }
    return std::nullopt;
}

bool Machine::DriverBusy(const std::string& driverFile) const {
    const std::string wanted = RegistryLookupName(driverFile);
    // Busy entries are compared whole, extension included, after the same normalization.
    return std::any_of(scenario_.busyDrivers.begin(), scenario_.busyDrivers.end(),
                       [&](const std::string& busy) { return RegistryLookupName(busy) == wanted; });
}

// Returns the first plugged reader on that adapter whose target list holds target, or null.
Controller* Machine::ReaderOnAspi(int adapter, int target) {
    for (size_t i = 0; i < readers_.size(); ++i) {
        if (!plugged_[i]) continue;
        const ReaderAspi& place = readers_[i].Settings().aspi;
        if (place.adapter == adapter &&
            std::find(place.targets.begin(), place.targets.end(), target) != place.targets.end())
            return &readers_[i];
    }
    return nullptr;
}

const RegistryValues* Machine::FindRegistryKey(std::string_view path) const {
    auto it = registry_.find(RegistryLookupName(path));
    return it == registry_.end() ? nullptr : &it->second;
}

void Machine::Replug() {
    // Replugs every controller, plugged or not; the plugged_ flags stay as they are.
    for (Controller& reader : readers_) reader.Replug();
}

void Machine::SetPlugged(size_t index, bool plugged) {
    // Out of its socket the reader loses power: whatever loader ran is gone when it comes back.
    if (plugged_.at(index) && !plugged) readers_[index].Replug();
    plugged_[index] = plugged;
}

} // namespace kestrel::emulator
