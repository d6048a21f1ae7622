/*
 * Scans a DEVICE.TXT value token for 'x' markers, turning each into one setting byte of a fixed
 * array.
 */
#include "info/DeviceSetting.h"

#include "info/HexDigits.h"

namespace kestrel::info {
namespace {

constexpr size_t LastScannedPosition = 256;

char CharAt(std::string_view token, size_t i) { return i < token.size() ? token[i] : '\0'; }

} // namespace

std::array<uint8_t, DeviceSettingCount> DeviceSettingBytes(std::string_view valueToken) {
    std::array<uint8_t, DeviceSettingCount> bytes;
    bytes.fill(0xFF);
    size_t stored = 0;
    size_t i = 0;
    while (i <= LastScannedPosition && i < valueToken.size() && stored < bytes.size()) {
        if (valueToken[i] == 'x') {
            bytes[stored++] = HexPairToByte(CharAt(valueToken, i + 1), CharAt(valueToken, i + 2));
            // Stepping four from the x passes both digits and one separator. A digit cut off at
            // the token's end reads as '\0', which counts as 0.
            i += 4;
        } else {
            ++i;
        }
    }
    return bytes;
}

} // namespace kestrel::info
