#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "emulator/Scenario.h"

namespace kestrel::emulator {

inline constexpr size_t InfoBlockSize = 528;

// The information block the controller answers to the information read. msRevisionText is the
// revision of whichever Memory Stick code runs now (main code or its loader).
std::array<uint8_t, InfoBlockSize> BuildInfoBlock(const ReaderSettings& reader, std::string_view msRevisionText);

} // namespace kestrel::emulator
