#pragma once
#include <cstdint>
#include <string>

#include "device/DeviceTypes.h"
#include "platform/Platform.h"

// Windows 95/98/Me keep each slot's drive letter in the registry, under a key the device
// enumerator makes from the reader's identity; each way of reaching the reader has its own key.

namespace kestrel::device {

// The USB 1.1 port driver's key: a fixed prefix, the ids, the serial and the slot as two digits.
std::string PortDriverLetterKey(const DeviceRecord& record, int slot);
// The USB 2.0 port driver's key: the inquiry texts (blanks as "_"), the ids, the serial and the slot.
std::string Usb20PortDriverLetterKey(const DeviceRecord& record, int slot);
// The USB storage key the ASPI line finds letters under: the inquiry texts, then vendor, product
// and revision trimmed, the serial, and "&000" to "&500" for the slot.
std::string UsbStorageLetterKey(const DeviceRecord& record, int slot);

// The letter kept as "CurrentDriveLetterAssignment" under the key; 0 when there is none. The value
// is read into a buffer of its own, so nothing after its first character lands anywhere.
uint8_t ReadDriveLetter(platform::Platform& platform, const std::string& key);

} // namespace kestrel::device
