#pragma once
#include <array>
#include <cstdint>
#include <string_view>

namespace kestrel::info {

inline constexpr size_t DeviceSettingCount = 26;

// The setting bytes of a "Device_setting" value token (opening quote first): every lower-case "x"
// among its first 257 characters starts an entry whose two following characters are the byte in
// hexadecimal, so 0x01,0x02 ... gives one byte per entry whatever the separators. Entries beyond
// the 26th are dropped; positions without an entry are 0xFF.
std::array<uint8_t, DeviceSettingCount> DeviceSettingBytes(std::string_view valueToken);

} // namespace kestrel::info
