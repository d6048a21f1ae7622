#pragma once
#include <array>
#include <cstdint>
#include <span>

#include "device/DeviceTypes.h"
#include "platform/WireLayouts.h"

// Every command in every transport's encoding, as small pure functions. The transports put these
// on the wire; nothing here touches the platform. Each encoder serves a closed set of commands and
// returns the encoded request; a command outside its set is a programming error and throws
// std::invalid_argument.

namespace kestrel::device {

enum class DataDirection : uint8_t { None = 0, In = 1, Out = 2 };

// A CDB with its data phase.
struct CdbRequest {
    std::array<uint8_t, 16> cdb{};
    uint8_t cdbLength = 12;
    DataDirection direction = DataDirection::In;
    uint32_t length = 0;
    uint32_t timeoutSeconds = 2;
};

// The transfer command of a run: ProgramCode or VerifyCode as the mode says, so kind and mode cannot
// disagree.
DeviceCommand TransferCommand(TransferMode mode, uint32_t imageLength, uint32_t transferLength, uint8_t device = 0);

// How a packet names a buffer of the caller: its address, as the 32-bit field the drivers read.
inline uint32_t BufferAddress(const void* buffer) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(buffer));
}

// NtPassThrough: Inquiry, ReadDeviceInfo, EnterIsp, GetIspStatus, ProgramCode/VerifyCode.
CdbRequest EncodePassThrough(const DeviceCommand& command);

// SelfDriver's pass-through forms (discovery and counts): GetDeviceCount, GetSlotCount, Inquiry,
// ReadDeviceInfo (secondForm: FF 03 instead of FF 13).
CdbRequest EncodeSelfDriverPassThrough(const DeviceCommand& command, bool secondForm = false);

// SelfDriver's own requests: EnterIsp, GetIspStatus, ProgramCode/VerifyCode.
struct SelfDriverRequest {
    uint32_t code = 0;
    uint32_t dataLength = 0;
    uint32_t mode = 0;
    uint32_t outLength = 0; // bytes of the result area given as output
};
SelfDriverRequest EncodeSelfDriverRequest(const DeviceCommand& command);

// PortDriver (request 65) and the counting functions of PortDriver20 (request 66).
struct FunctionPacketRequest {
    uint32_t requestCode = 0;
    uint32_t function = 0;
    uint32_t parameter = 0;
    uint32_t address = 0;
    uint32_t outLength = 0;
};
// secondForm: ReadDeviceInfo's function 1 instead of 31.
FunctionPacketRequest EncodePortDriver(const DeviceCommand& command, bool secondForm = false);

// PortDriver20: counting functions as function packets, everything else as CDB packets.
struct PortDriver20Request {
    bool cdbPacket = false;
    FunctionPacketRequest packet;  // when !cdbPacket
    uint32_t controller = 0;       // when cdbPacket
    CdbRequest cdb;                // when cdbPacket
    uint32_t outLength = 0;        // when cdbPacket
};
PortDriver20Request EncodePortDriver20(const DeviceCommand& command);

// Aspi: execute-command block fields.
struct AspiCommand {
    uint8_t flags = 0;
    uint8_t cdbLength = 12;
    std::array<uint8_t, 16> cdb{};
    uint32_t bufferLength = 0;
    uint32_t allocatedLength = 0; // EnterIsp allocates 40 bytes for its 0-byte transfer
    uint8_t senseLength = 14;
};
AspiCommand EncodeAspi(const DeviceCommand& command);

// The wire bytes of the packets.
std::array<uint8_t, 16> FunctionPacketBytes(const FunctionPacketRequest& request, uint32_t bufferAddress);
std::array<uint8_t, 40> CdbPacketBytes(const PortDriver20Request& request, uint32_t bufferAddress);
// The self driver's request packet (platform::SelfDriverPacket::Size bytes): the request's fields,
// the caller's result area address, then data (the image for a transfer) followed by zeros.
void WriteSelfDriverPacket(std::span<uint8_t> packet, const SelfDriverRequest& request, uint32_t resultAddress,
                           std::span<const uint8_t> data);
// The ASPI execute-command block for one target. The completion routine travels beside the block
// (platform::AspiRequest), so its address field stays zero.
std::array<uint8_t, platform::AspiSrb::Size> AspiSrbBytes(const AspiCommand& command, uint8_t adapter, uint8_t target,
                                                          uint32_t bufferAddress);
// Writes the SCSI_PASS_THROUGH header of the request area (44 bytes at its start), with the
// request's CDB length and its first CDB bytes.
void WritePassThroughHeader(uint8_t* area, const CdbRequest& request);

} // namespace kestrel::device
