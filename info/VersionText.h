#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace kestrel::info {

// Main firmware and USB 2.0 firmware records: version numbers, the year's last digit, month, day,
// OEM and CEM codes, e.g. 1.02.03-2004-06-15[OEM-01][CEM-01].
std::string FirmwareVersionText(const std::array<uint8_t, 8>& version);

// The base firmware record: two version numbers, then the year digit and the month packed in one
// byte, then the day, e.g. 1.02-2004-03-15.
std::string BaseFirmwareVersionText(const std::array<uint8_t, 4>& version);

// Two bytes in hexadecimal, then the third as a character, e.g. 6118C.
std::string HardwareRevisionText(const std::array<uint8_t, 3>& revision);

} // namespace kestrel::info
