/*
 * Turns a three-byte hardware revision into a six-digit hex family code, and sorts codes into
 * three groups by their first four characters.
 */
#include "device/FamilyCode.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>

namespace kestrel::device {
namespace {

bool StartsWithOneOf(std::string_view code, std::initializer_list<std::string_view> prefixes) {
    // Codes shorter than four characters belong to no group.
    if (code.size() < 4) return false;
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](std::string_view p) { return code.substr(0, 4) == p; });
}

} // namespace

std::string FamilyCodeOf(const std::array<uint8_t, 3>& hardwareRevision) {
    char text[7];
    // The digits are lowercase, so any prefix with letters must be written in lowercase to match.
    std::snprintf(text, sizeof text, "%02x%02x%02x", hardwareRevision[0], hardwareRevision[1], hardwareRevision[2]);
    return text;
}

bool IsGroupA(std::string_view code) { return StartsWithOneOf(code, {"5807", "5809"}); }
bool IsGroupB(std::string_view code) { return StartsWithOneOf(code, {"5700", "5720", "5740", "5760"}); }
bool IsGroupC(std::string_view code) { return StartsWithOneOf(code, {"5600", "5640"}); }
bool IsKnownFamily(std::string_view code) { return IsGroupA(code) || IsGroupB(code) || IsGroupC(code); }

} // namespace kestrel::device
