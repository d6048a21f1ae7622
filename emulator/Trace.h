#pragma once
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

namespace kestrel::emulator {

using TraceLine = nlohmann::ordered_json;

// One JSON object per line for every request that reaches a device, driver, library or registry.
class Trace {
public:
    void SetOut(std::ostream* out) { out_ = out; }
    void Write(const TraceLine& line);

private:
    std::ostream* out_ = nullptr;
};

// Bytes as lower-case hex digits, two per byte.
std::string HexText(const uint8_t* bytes, size_t length);
// Adds dataOutLength and dataOutSha256 of exactly the data phase.
void AddDataOut(TraceLine& line, const uint8_t* data, size_t length);

} // namespace kestrel::emulator
