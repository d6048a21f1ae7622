#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace kestrel::platform {

// SHA-256 of a byte range as 64 lowercase hex digits (the trace's dataOutSha256, the history's
// image digest).
std::string Sha256Hex(const uint8_t* data, size_t length);

} // namespace kestrel::platform
