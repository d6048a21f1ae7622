#pragma once
#include <cstdint>
#include <span>
#include <string>

namespace kestrel::info {

// The separator line of both reports: a line feed and 53 "=".
inline const std::string SeparatorLine = "\n" + std::string(53, '=');

// A character field as "%c" prints it byte by byte: a zero byte contributes nothing.
std::string PrintedChars(std::span<const uint8_t> field);

// A zero-terminated name held in a fixed field; a field without a zero ends with the field.
std::string TerminatedText(std::span<const char> field);

// printf into a std::string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace kestrel::info
