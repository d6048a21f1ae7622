#pragma once
#include <array>
#include <cstdint>
#include <string_view>

namespace kestrel::testing {

// An inquiry identity as discovery compares it: vendor, product and revision text, blank-padded
// to 28 bytes (longer text is cut).
inline std::array<uint8_t, 28> Identity(std::string_view text) {
    std::array<uint8_t, 28> id;
    id.fill(' ');
    for (size_t i = 0; i < text.size() && i < id.size(); ++i) id[i] = static_cast<uint8_t>(text[i]);
    return id;
}

} // namespace kestrel::testing
