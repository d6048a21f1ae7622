#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace kestrel::info {

bool IsHexDigit(char c);

// "0".."9", "A".."F", "a".."f" give 0 to 15; any other character gives 0.
uint8_t HexDigitValue(char c);

uint8_t HexPairToByte(char high, char low);

// The value of exactly four hexadecimal digits, as the USB identifiers are written; nothing when
// there are not four characters or one of them is not a digit.
std::optional<uint32_t> HexWord(std::string_view digits);

} // namespace kestrel::info
