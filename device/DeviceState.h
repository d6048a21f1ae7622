#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "device/DeviceTypes.h"

namespace kestrel::device {

// What the device layer shares between the window, the jobs and the transports of one session: the
// OS class, the driver choice, the device table with its selection, and the family code. Handles,
// request buffers and scan scratch belong to the transports that use them.
struct DeviceState {
    OsKind osKind = OsKind::Unsupported;
    DriverChoice driver;
    DeviceTable table;
    std::string familyCode; // six lowercase hex digits of the last record's hardware revision
};

// The two inquiry identities by which discovery recognises a reader: vendor (0..7), product
// (8..23), revision (24..27), blank-padded.
struct InquiryIdentities {
    std::array<uint8_t, 28> a{};
    std::array<uint8_t, 28> b{};
};

} // namespace kestrel::device
