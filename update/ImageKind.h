#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kestrel::update {

// What image bytes 0 (type) and 1 (marker) make of an image: how it is personalised.
enum class ImageKind {
    PersonalisableFe, // marker 0xFE, type 1, 2, 5 or 6: full update data
    FixedFe,          // marker 0xFE, type 3: not written
    FixedFc,          // marker 0xFC, type 4: not written
    Older,            // anything else: the serial descriptor only
};

inline constexpr uint8_t MarkerFe = 0xFE;
inline constexpr uint8_t MarkerFc = 0xFC;

struct ImageHeader {
    uint8_t type = 0;   // image byte 0
    uint8_t marker = 0; // image byte 1
};

ImageKind ImageKindOf(ImageHeader header);

// The reader an image is checked against.
struct DeviceIdentity {
    std::array<uint8_t, 3> hardwareRevision{};
    std::string_view familyCode;
};

// Runs the compatibility checks in their order; the message of the first one that fires, or
// nothing when the image suits the device.
std::optional<std::string_view> FirstFailedCheck(ImageHeader header, const DeviceIdentity& device);

} // namespace kestrel::update
