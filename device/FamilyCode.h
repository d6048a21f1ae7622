#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrel::device {

// The family code: the three hardware-revision bytes as six lowercase hex digits. Comparisons
// use its first four characters.
std::string FamilyCodeOf(const std::array<uint8_t, 3>& hardwareRevision);

bool IsGroupA(std::string_view familyCode); // 5807, 5809
bool IsGroupB(std::string_view familyCode); // 5700, 5720, 5740, 5760
bool IsGroupC(std::string_view familyCode); // 5600, 5640
bool IsKnownFamily(std::string_view familyCode); // any of the three groups

} // namespace kestrel::device
