#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kestrel::info {

inline constexpr const char* DeviceFileName = "DEVICE.TXT";

// Each value token is read into this buffer, zero-terminated; the value's characters start at its
// second byte, after the opening quote. A token that does not fit (more than 511 characters)
// counts as absent.
inline constexpr size_t ValueBufferSize = 512;
inline constexpr size_t LongestToken = ValueBufferSize - 1;
using KeyValueBuffer = std::array<char, ValueBufferSize>;

// Results of a lookup other than an accepted value.
inline constexpr int KeyValueNotFound = 0;
inline constexpr int KeyValueCannotOpen = 1;

// The bytes of DEVICE.TXT in workDir as a text-mode read sees them (CR LF read as LF); nothing
// when the file cannot be opened or read.
std::optional<std::string> LoadDeviceFile(const std::filesystem::path& workDir);

// Looks key up in the bytes of a DEVICE.TXT file. The file is white-space separated tokens; an
// entry is the key, a token "=", and a value token "value"; whose semicolon follows the closing
// quote directly. A value with blanks inside is taken on character by character from the end of
// its first token up to the closing quote and the one character after it. The first token equal
// to key decides: if it is not followed by a valid entry the key is absent.
//
// When the value is accepted (1 to maximumLength characters) the token is copied into valueBuffer,
// keyFound is set to 1 and the result is p, the 1-based position of the token's last semicolon:
// the value is the p - 3 characters from valueBuffer[1]. Otherwise KeyValueNotFound.
int FindKeyValue(std::string_view fileBytes, std::string_view key, int maximumLength, KeyValueBuffer& valueBuffer,
                 uint32_t& keyFound);

// The same on DEVICE.TXT in workDir, opened afresh for the lookup; KeyValueCannotOpen when it
// cannot be opened.
int ReadKeyValue(const std::filesystem::path& workDir, std::string_view key, int maximumLength,
                 KeyValueBuffer& valueBuffer, uint32_t& keyFound);

// The value an accepted lookup left in valueBuffer.
std::string_view ValueOf(const KeyValueBuffer& valueBuffer, int result);

// The whole token an accepted lookup left in valueBuffer, opening quote first.
std::string_view TokenOf(const KeyValueBuffer& valueBuffer);

} // namespace kestrel::info
