#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace kestrel::update {

inline constexpr uint32_t RomImageCapacity = 65536;
inline constexpr uint32_t MsRomImageCapacity = 32768;

// The one firmware image buffer. Bytes beyond the length keep whatever an earlier job left.
struct RomImage {
    std::array<uint8_t, RomImageCapacity> bytes{};
    int32_t length = 0;
};

// The serial-number counter kept in SERIAL.TXT.
struct SerialCounter {
    uint32_t cem = 0;
    uint32_t pc = 0;
    uint32_t cnt = 0;
    bool readThisRun = false; // SERIAL.TXT was read at least once since start-up
};

// Changed only by the programming sequence.
struct IspCounters {
    uint32_t total = 0;
    uint32_t error = 0;
    uint32_t success = 0;
};

struct UpdateState {
    RomImage romImage;
    SerialCounter serialCounter;
    IspCounters counters;
    // The serial number the last programming job personalised its image with; empty when it did not.
    std::string serialNumberWritten;
};

} // namespace kestrel::update
