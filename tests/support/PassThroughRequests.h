#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "platform/WireLayouts.h"

// Pass-through requests written by hand from the wire layouts, for the tests of what reads them
// (the emulated machine, the native host), so that neither side is checked with the device
// layer's own encoder.

namespace kestrel::testing {

// One command as the pass-through transport puts it into the request area.
struct AreaCommand {
    std::vector<uint8_t> cdb; // the first bytes; the rest of the 12 are zero
    bool dataIn = true;
    uint32_t length = 0;
    uint32_t timeout = 2;
};

// The request area filled as the pass-through transport fills it: header, sense area, data area.
inline std::vector<uint8_t> BuildRequestArea(const AreaCommand& command,
                                             size_t size = platform::RequestAreaLayout::Size) {
    namespace H = platform::PassThroughHeader;
    namespace A = platform::RequestAreaLayout;
    std::vector<uint8_t> area(size, 0);
    platform::PutLe16(&area[H::Length], H::Size);
    area[H::TargetId] = 1;
    area[H::CdbLength] = 12;
    area[H::SenseInfoLength] = A::SenseLength;
    area[H::DataIn] = command.dataIn ? 1 : 0;
    platform::PutLe32(&area[H::DataTransferLength], command.length);
    platform::PutLe32(&area[H::TimeOutValue], command.timeout);
    platform::PutLe32(&area[H::DataBufferOffset], A::DataOffset);
    platform::PutLe32(&area[H::SenseInfoOffset], A::SenseOffset);
    for (size_t i = 0; i < command.cdb.size() && i < 12; ++i) area[H::Cdb + i] = command.cdb[i];
    return area;
}

struct PassThroughResult {
    bool ok = false;
    uint8_t scsiStatus = 0xFF;
    std::vector<uint8_t> data; // the data area after the call (data-in commands)
    std::vector<uint8_t> area; // the whole request area after the call
};

// Sends one request on an open drive the way the pass-through transport does.
inline PassThroughResult SendPassThrough(platform::Platform& pc, platform::Handle drive, std::vector<uint8_t> cdb,
                                         bool dataIn, uint32_t length, const std::vector<uint8_t>& dataOut = {},
                                         uint32_t timeout = 2) {
    namespace H = platform::PassThroughHeader;
    namespace A = platform::RequestAreaLayout;
    auto area = BuildRequestArea({std::move(cdb), dataIn, length, timeout});
    if (!dataOut.empty()) std::memcpy(&area[A::DataOffset], dataOut.data(), dataOut.size());
    const uint32_t inLength = dataIn ? H::Size : A::DataOffset + length;
    uint32_t returned = 0;
    PassThroughResult r;
    r.ok = pc.DeviceIoControl(drive, platform::RequestCode::ScsiPassThrough, area.data(), inLength, area.data(),
                              A::DataOffset + length, &returned);
    r.scsiStatus = area[H::ScsiStatus];
    r.data.assign(area.begin() + A::DataOffset, area.begin() + A::DataOffset + length);
    r.area = std::move(area);
    return r;
}

// CDBs of the reader's vendor commands.
inline std::vector<uint8_t> InquiryCdb() { return {0x12, 0, 0, 0, 0x24, 0}; }
inline std::vector<uint8_t> ReadInfoCdb() { return {0x06, 0x05, 0, 0, 0, 0, 0, 0, 0x80}; }
inline std::vector<uint8_t> EnterIspCdb() { return {0x06, 0xBF, 0, 0, 0x08}; }
inline std::vector<uint8_t> GetStatusCdb() { return {0x06, 0xB0, 0, 0, 0x08}; }
inline std::vector<uint8_t> TransferCdb(uint8_t mode, uint32_t imageLength, uint8_t blocks) {
    return {0x06, uint8_t(mode == 0 ? 0xB1 : 0xB2), mode, 0, uint8_t(imageLength), uint8_t(imageLength >> 8), blocks};
}

inline platform::Handle OpenDrive(platform::Platform& pc, char letter) {
    return pc.CreateFile(std::string("\\\\.\\") + letter + ":", platform::GenericRead | platform::GenericWrite,
                         platform::ShareRead | platform::ShareWrite, 0);
}

} // namespace kestrel::testing
