/*
 * Turns fixed-size fields into text and printf output into a std::string for the report builders.
 */
#include "info/ReportText.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace kestrel::info {

std::string PrintedChars(std::span<const uint8_t> field) {
    std::string text;
    for (uint8_t c : field) {
        if (c != 0) text += static_cast<char>(c);
    }
    return text;
}

std::string TerminatedText(std::span<const char> field) {
    return std::string(field.data(), ::strnlen(field.data(), field.size()));
}

std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    // vsnprintf consumes its va_list, so the length is measured on a copy and args stays intact
    // for the real write.
    va_copy(copy, args);
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);
    return text;
}

} // namespace kestrel::info
