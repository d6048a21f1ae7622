#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "device/DeviceTypes.h"
#include "platform/Platform.h"
#include "platform/WireLayouts.h"

namespace kestrel::device {

// The pass-through transport's own state: the one drive handle and the one request area that
// every pass-through request reuses.
struct PassThroughState {
    platform::Handle driveHandle = platform::InvalidHandle;
    std::vector<uint8_t> requestArea = std::vector<uint8_t>(platform::RequestAreaLayout::Size, 0);
};

struct SelfDriverState {
    platform::Handle controlHandle = platform::InvalidHandle;
    std::vector<uint8_t> packet = std::vector<uint8_t>(platform::SelfDriverPacket::Size, 0);
};

// The port drivers' state: the one port handle, and the buffers their packets name (the driver
// reads a transfer's data from it and answers into it).
struct PortDriverState {
    platform::Handle portHandle = platform::InvalidHandle;
    std::array<uint8_t, 8> countArea{};
    std::array<uint8_t, 8> versionArea{};
    std::array<uint8_t, 28> statusArea{};
    std::vector<uint8_t> dataBuffer = std::vector<uint8_t>(65536, 0);
};

struct AspiState {
    platform::Handle library = platform::InvalidHandle;
    bool entryPointsKnown = false;
};

// Everything the device layer keeps for the whole run.
struct DeviceState {
    OsKind osKind = OsKind::Unsupported;
    DriverChoice driver;
    DeviceTable table;
    DeviceInfoBlock infoBlock{};
    std::string familyCode; // six lowercase hex digits of the last record's hardware revision
    PassThroughState passThrough;
    SelfDriverState selfDriver;
    PortDriverState portDriver;
    AspiState aspi;
};

// The two inquiry identities by which discovery recognises a reader: vendor (0..7), product
// (8..23), revision (24..27), blank-padded.
struct InquiryIdentities {
    std::array<uint8_t, 28> a{};
    std::array<uint8_t, 28> b{};
};

} // namespace kestrel::device
