#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "emulator/Scenario.h"

namespace kestrel::emulator {

// Registry keys under HKEY_LOCAL_MACHINE with their values, keyed by lower-case path (the
// registry compares names without regard to case).
using RegistryValues = std::map<std::string, std::vector<uint8_t>>;
using Registry = std::map<std::string, RegistryValues>;

std::string RegistryLookupName(std::string_view name);

// The keys Windows 9x/Me creates for one slot of a reader, derived from the reader's own identity.
std::string PortDriverKey(const ReaderSettings& reader, int slot);
std::string Usb20PortDriverKey(const ReaderSettings& reader, int slot);
std::string UsbStorageKey(const ReaderSettings& reader, int slot);

// "CurrentDriveLetterAssignment" of every slot of every reader under all three keys.
Registry BuildDriveLetterRegistry(const Scenario& scenario);

} // namespace kestrel::emulator
