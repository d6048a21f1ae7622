/*
 * Test helpers drive an emulated platform's SCSI pass-through by hand. SendPassThrough fills a
 * request area with the header, a 12-byte CDB and any out-data, then issues it on a drive handle
 * such as one from OpenDrive. It returns the SCSI status, the data area and the whole area for
 * inspection. The CDB builders give the reader commands the tests send.
 */
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "emulator/EmulatedPlatform.h"
#include "platform/WireLayouts.h"

namespace kestrel::emulator::testing {

struct PassThroughResult {
    bool ok = false;
    uint8_t scsiStatus = 0xFF;
    std::vector<uint8_t> data; // the data area after the call (data-in commands)
    std::vector<uint8_t> area; // the whole request area after the call
};

// Builds a SCSI_PASS_THROUGH request area by hand, the way the NT transport lays it out.
inline PassThroughResult SendPassThrough(platform::Platform& pc, platform::Handle drive, std::vector<uint8_t> cdb,
                                         bool dataIn, uint32_t length, const std::vector<uint8_t>& dataOut = {},
                                         uint32_t timeout = 2) {
    namespace H = platform::PassThroughHeader;
    namespace A = platform::RequestAreaLayout;
    // The area starts zeroed, so header fields not set below, the sense area and unused data bytes
    // are 0.
    std::vector<uint8_t> area(A::Size, 0);
    platform::PutLe16(&area[H::Length], H::Size);
    area[H::TargetId] = 1;
    area[H::CdbLength] = 12;
    area[H::SenseInfoLength] = 24;
    area[H::DataIn] = dataIn ? 1 : 0;
    platform::PutLe32(&area[H::DataTransferLength], length);
    platform::PutLe32(&area[H::TimeOutValue], timeout);
    platform::PutLe32(&area[H::DataBufferOffset], A::DataOffset);
    platform::PutLe32(&area[H::SenseInfoOffset], A::SenseOffset);
    // The CDB is padded with zeros or cut to exactly 12 bytes, matching CdbLength.
    cdb.resize(12, 0);
    std::memcpy(&area[H::Cdb], cdb.data(), 12);
    if (!dataOut.empty()) std::memcpy(&area[A::DataOffset], dataOut.data(), dataOut.size());
    // For data-in, only the header goes in. For data-out, the input also covers the data area up
    // to length. For example, a 36-byte read passes H::Size in and DataOffset+36 out.
    uint32_t inLength = dataIn ? H::Size : A::DataOffset + length;
    uint32_t returned = 0;
    PassThroughResult r;
    r.ok = pc.DeviceIoControl(drive, platform::RequestCode::ScsiPassThrough, area.data(), inLength, area.data(),
                              A::DataOffset + length, &returned);
    r.scsiStatus = area[H::ScsiStatus];
    // The data area is copied even when the call fails, so on failure it holds zeros or the
    // out-data that was placed there.
    r.data.assign(area.begin() + A::DataOffset, area.begin() + A::DataOffset + length);
    r.area = std::move(area);
    return r;
}

// CDBs of the reader's vendor commands.
inline std::vector<uint8_t> InquiryCdb() { return {0x12, 0, 0, 0, 0x24, 0}; }
inline std::vector<uint8_t> ReadInfoCdb() { return {0x06, 0x05, 0, 0, 0, 0, 0, 0, 0x80}; }
inline std::vector<uint8_t> EnterIspCdb() { return {0x06, 0xBF, 0, 0, 0x08}; }
inline std::vector<uint8_t> GetStatusCdb() { return {0x06, 0xB0, 0, 0, 0x08}; }
// Mode 0 selects opcode B1 and any other mode B2. Only the low 16 bits of the image length are
// kept, low byte first: 300 = 0x012C gives bytes 2C 01.
inline std::vector<uint8_t> TransferCdb(uint8_t mode, uint32_t imageLength, uint8_t blocks) {
    return {0x06, uint8_t(mode == 0 ? 0xB1 : 0xB2), mode, 0, uint8_t(imageLength), uint8_t(imageLength >> 8), blocks};
}

// The drive is opened as "\\.\E:" style, with read and write access, shared for both.
inline platform::Handle OpenDrive(platform::Platform& pc, char letter) {
    return pc.CreateFile(std::string("\\\\.\\") + letter + ":", platform::GenericRead | platform::GenericWrite,
                         platform::ShareRead | platform::ShareWrite, 0);
}

} // namespace kestrel::emulator::testing
