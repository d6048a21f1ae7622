#pragma once
#include <array>
#include <cstdint>
#include <cstring>
#include <string>

namespace kestrel::info {

// The operator's update data read from DEVICE.TXT. All fields are zero at program start; text
// fields of an absent key keep their previous contents, only their flag or length says they are
// not to be used.
struct UpdateData {
    uint32_t vid = 0;
    uint32_t vidValid = 0;
    uint32_t pid = 0;
    uint32_t pidValid = 0;
    std::array<uint8_t, 25> manufacturerText{}; // blank-padded
    uint32_t manufacturerLength = 0;
    std::array<uint8_t, 25> productText{}; // blank-padded
    uint32_t productLength = 0;
    std::array<uint8_t, 13> serialText{}; // zero-padded
    uint32_t serialValid = 0;
    std::array<uint8_t, 9> inqVendorText{}; // blank-padded
    uint32_t inqVendorValid = 0;
    std::array<uint8_t, 17> inqProductText{}; // blank-padded
    uint32_t inqProductValid = 0;
    std::array<uint8_t, 4> inqVersionText{};
    uint32_t inqVersionValid = 0;
    std::array<char, 13> romCodeFile{};   // zero-terminated
    std::array<char, 13> addressFile{};   // zero-terminated
    std::array<char, 13> msRomCodeFile{}; // zero-terminated
    std::array<uint8_t, 28> inquiryA{};
    std::array<uint8_t, 28> inquiryB{};
    std::array<uint8_t, 26> deviceSetting{};
    uint32_t deviceSettingValid = 0;
};

// A file name field as text: up to its first zero byte.
template <size_t N>
std::string FileName(const std::array<char, N>& field) {
    return {field.data(), strnlen(field.data(), N)};
}

} // namespace kestrel::info
