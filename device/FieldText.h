#pragma once
#include <array>
#include <cstdint>
#include <string>

// A record's byte fields as scripts and the history keep them.

namespace kestrel::device {

// The bytes as lowercase hex digits, two per byte.
template <size_t N>
std::string HexText(const std::array<uint8_t, N>& bytes) {
    constexpr const char* digits = "0123456789abcdef";
    std::string text;
    for (uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 0x0F];
    }
    return text;
}

// The characters up to the first zero byte.
template <size_t N>
std::string FieldText(const std::array<uint8_t, N>& bytes) {
    std::string text;
    for (uint8_t b : bytes) {
        if (b == 0) break;
        text += static_cast<char>(b);
    }
    return text;
}

} // namespace kestrel::device
