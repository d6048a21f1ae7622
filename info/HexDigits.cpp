/*
 * Converts hexadecimal characters to numbers: one digit, a high/low pair to a byte, or exactly
 * four digits to a value held in a uint32_t.
 */
#include "info/HexDigits.h"

#include <algorithm>

namespace kestrel::info {

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

uint8_t HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
    return 0;
}

uint8_t HexPairToByte(char high, char low) {
    // Non-digits count as 0, so ('4', 'g') gives 4*16+0 = 64.
    return static_cast<uint8_t>(HexDigitValue(high) * 16 + HexDigitValue(low));
}

std::optional<uint32_t> HexWord(std::string_view digits) {
    if (digits.size() != 4 || !std::all_of(digits.begin(), digits.end(), IsHexDigit)) return std::nullopt;
    uint32_t value = 0;
    // For example, "1A2b" gives ((1*16+10)*16+2)*16+11 = 6699.
    for (char c : digits) value = value * 16 + HexDigitValue(c);
    return value;
}

} // namespace kestrel::info
