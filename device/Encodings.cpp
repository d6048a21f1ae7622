/*
 * Encodes each DeviceCommand into the request shape one transport uses: a CDB with its data phase
 * for pass-through and ASPI, a function packet for the port drivers, or a self-driver request. The
 * Bytes and Write functions then lay these shapes out as byte packets, writing little-endian
 * fields at the offsets the platform layouts define and inserting the caller's buffer address.
 * Transfer commands share one CDB form, built by TransferRequest, across pass-through,
 * PortDriver20 and ASPI.
 */
#include "device/Encodings.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "platform/WireLayouts.h"

namespace kestrel::device {
namespace {

using platform::PutLe16;
using platform::PutLe32;

// Unlisted CDB bytes stay zero, and at most 16 may be given. cdbLength does not depend on how many
// bytes are listed, so a 9-byte list still sends a 12-byte CDB by default.
CdbRequest Cdb(std::initializer_list<uint8_t> bytes, DataDirection direction, uint32_t length,
               uint32_t timeoutSeconds, uint8_t cdbLength = 12) {
    CdbRequest r;
    size_t i = 0;
    for (auto b : bytes) r.cdb[i++] = b;
    r.cdbLength = cdbLength;
    r.direction = direction;
    r.length = length;
    r.timeoutSeconds = timeoutSeconds;
    return r;
}

// The vendor CDBs, each spelled here once.
constexpr std::initializer_list<uint8_t> ReadDeviceInfoCdb = {0x06, 0x05, 0, 0, 0, 0, 0, 0, 0x80};
constexpr std::initializer_list<uint8_t> EnterIspCdb = {0x06, 0xBF, 0x00, 0x00, 0x08};
// The drivers' form of EnterIsp repeats the length in byte 5.
constexpr std::initializer_list<uint8_t> EnterIspDriverCdb = {0x06, 0xBF, 0x00, 0x00, 0x08, 0x08};
constexpr std::initializer_list<uint8_t> GetIspStatusCdb = {0x06, 0xB0, 0x00, 0x00, 0x08};

// The message names the encoder and the numeric kind, for example "EncodeAspi has no encoding for
// command 7".
[[noreturn]] void Unencodable(const char* encoding, const DeviceCommand& c) {
    throw std::invalid_argument(std::string(encoding) + " has no encoding for command " +
                                std::to_string(static_cast<int>(c.kind)));
}

// Byte i of VendorSignature, most significant first: i = 0 shifts by 24 and i = 3 by 0, so
// 0x11223344 yields 11, 22, 33, 44.
uint8_t Sig(int i) { return static_cast<uint8_t>(VendorSignature >> (24 - 8 * i)); }

// ProgramCode / VerifyCode: 06 (B1 / B2) mode 00 L0 L1 N. Only the low 16 bits of the image
// length travel; N is the number of 512-byte blocks of the data phase.
CdbRequest TransferRequest(const DeviceCommand& c, uint32_t timeoutSeconds) {
    // An imageLength of 0x12345 sends 0x45, 0x23 and drops the 1. A transferLength of 4096 gives N
    // = 8; a length that is not a multiple of 512 is rounded down in N while the data phase keeps
    // the full length.
    return Cdb({0x06, static_cast<uint8_t>(c.kind == CommandKind::ProgramCode ? 0xB1 : 0xB2), WireMode(c.mode), 0x00,
                static_cast<uint8_t>(c.imageLength), static_cast<uint8_t>(c.imageLength >> 8),
                static_cast<uint8_t>(c.transferLength / 512)},
               DataDirection::Out, c.transferLength, timeoutSeconds);
}

uint32_t Address(uint8_t device, uint8_t lun, uint8_t blocks) {
    // Device in the top byte, LUN in the next, block count in the low byte: device 1, LUN 2 and 1
    // block give 0x01020001.
    return (static_cast<uint32_t>(device) << 24) + (static_cast<uint32_t>(lun) << 16) + blocks;
}

} // namespace

DeviceCommand TransferCommand(TransferMode mode, uint32_t imageLength, uint32_t transferLength, uint8_t device) {
    return {.kind = mode == TransferMode::Verify ? CommandKind::VerifyCode : CommandKind::ProgramCode,
            .device = device,
            .mode = mode,
            .imageLength = imageLength,
            .transferLength = transferLength};
}

CdbRequest EncodePassThrough(const DeviceCommand& c) {
    using D = DataDirection;
    switch (c.kind) {
    case CommandKind::Inquiry:
        // The LUN sits in bits 5 to 7 of byte 1 (lun * 32). The allocation length 0x24 matches the
        // 36-byte data phase.
        return Cdb({0x12, static_cast<uint8_t>(c.lun * 32), 0x00, 0x00, 0x24, 0x00}, D::In, 36, 2);
    case CommandKind::ReadDeviceInfo:
        // ReadDeviceInfo moves 528 bytes here, in ASPI and in PortDriver20, but 512 in the
        // self-driver and port-driver forms.
        return Cdb(ReadDeviceInfoCdb, D::In, 528, 2);
    case CommandKind::EnterIsp:
        return Cdb(EnterIspCdb, D::In, 0, 2);
    case CommandKind::GetIspStatus:
        // Status gets 30 seconds, the same as transfers, against 2 for the other commands.
        return Cdb(GetIspStatusCdb, D::In, 8, 30);
    case CommandKind::ProgramCode:
    case CommandKind::VerifyCode:
        return TransferRequest(c, 30);
    default:
        Unencodable("EncodePassThrough", c);
    }
}

CdbRequest EncodeSelfDriverPassThrough(const DeviceCommand& c, bool secondForm) {
    using D = DataDirection;
    switch (c.kind) {
    case CommandKind::GetDeviceCount:
        return Cdb({0xFF, 0x01}, D::In, 8, 2);
    case CommandKind::GetSlotCount:
        return Cdb({0xFF, 0x02}, D::In, 8, 2);
    case CommandKind::Inquiry:
        return EncodePassThrough(c);
    case CommandKind::ReadDeviceInfo:
        // The four signature bytes follow the subfunction byte, most significant first.
        return Cdb({0xFF, static_cast<uint8_t>(secondForm ? 0x03 : 0x13), Sig(0), Sig(1), Sig(2), Sig(3), 0x00,
                    0x00, 0x01},
                   D::In, 512, 2);
    default:
        Unencodable("EncodeSelfDriverPassThrough", c);
    }
}

SelfDriverRequest EncodeSelfDriverRequest(const DeviceCommand& c) {
    namespace rc = platform::RequestCode;
    switch (c.kind) {
    case CommandKind::EnterIsp:
        // outLength 1 returns one byte of the result area; transfers return none.
        return SelfDriverRequest{rc::SelfDriverEnterIsp, 0, 0, 1};
    case CommandKind::GetIspStatus:
        return SelfDriverRequest{rc::SelfDriverGetStatus, 0, 0, 1};
    case CommandKind::ProgramCode:
    case CommandKind::VerifyCode:
        // The full 32-bit image length travels here, unlike in the CDB forms.
        return SelfDriverRequest{rc::SelfDriverTransfer, c.imageLength, WireMode(c.mode), 0};
    default:
        Unencodable("EncodeSelfDriverRequest", c);
    }
}

FunctionPacketRequest EncodePortDriver(const DeviceCommand& c, bool secondForm) {
    constexpr uint32_t rq = platform::RequestCode::PortDriver;
    // The controller number goes in the top byte, the same place Address puts the device.
    const uint32_t controller = static_cast<uint32_t>(c.device) << 24;
    switch (c.kind) {
    case CommandKind::GetDeviceCount:
        return FunctionPacketRequest{rq, 10, 0, 0, 8};
    case CommandKind::GetSlotCount:
        return FunctionPacketRequest{rq, 11, 0, controller, 8};
    case CommandKind::ReadDeviceInfo:
        return FunctionPacketRequest{rq, secondForm ? 1u : 31u, VendorSignature, Address(c.device, c.lun, 1), 512};
    case CommandKind::ReadFirmwareVersion:
        return FunctionPacketRequest{rq, 26, 0, Address(c.device, c.lun, 0), 1};
    case CommandKind::EnterMsIsp:
        return FunctionPacketRequest{rq, 32, VendorSignature, Address(c.device, c.lun, 1), 0};
    case CommandKind::EnterIsp:
        return FunctionPacketRequest{rq, 20, 0, controller, 1};
    case CommandKind::GetIspStatus:
        return FunctionPacketRequest{rq, 21, 0, controller, 1};
    case CommandKind::ProgramCode:
    case CommandKind::VerifyCode:
        // The mode is added into the low bits of the controller word, so device 2 with wire mode 1
        // gives 0x02000001.
        return FunctionPacketRequest{rq, 22, c.imageLength, controller + WireMode(c.mode), 0};
    default:
        Unencodable("EncodePortDriver", c);
    }
}

PortDriver20Request EncodePortDriver20(const DeviceCommand& c) {
    constexpr uint32_t rq = platform::RequestCode::PortDriver20;
    using D = DataDirection;
    PortDriver20Request r;
    // Set for every kind, though only CDB packets read it.
    r.controller = c.device;
    switch (c.kind) {
    case CommandKind::GetDeviceCount:
        r.packet = {rq, 1, 0, 0, 8};
        return r;
    case CommandKind::GetSlotCount:
        r.packet = {rq, 2, 0, static_cast<uint32_t>(c.device) << 24, 8};
        return r;
    case CommandKind::ReadDeviceInfo:
        r.cdbPacket = true;
        // Timeouts are 0 in the driver forms; CdbPacketBytes writes no timeout field.
        r.cdb = Cdb(ReadDeviceInfoCdb, D::In, 528, 0);
        r.outLength = 528;
        return r;
    case CommandKind::EnterIsp:
        r.cdbPacket = true;
        // Here EnterIsp has no data direction, while ASPI sends the same CDB marked In.
        r.cdb = Cdb(EnterIspDriverCdb, D::None, 0, 0);
        r.outLength = 0;
        return r;
    case CommandKind::GetIspStatus:
        r.cdbPacket = true;
        // The data phase asks for 28 bytes while only 8 are handed back as output; the
        // pass-through form asks for 8.
        r.cdb = Cdb(GetIspStatusCdb, D::In, 28, 0);
        r.outLength = 8;
        return r;
    case CommandKind::ProgramCode:
    case CommandKind::VerifyCode:
        r.cdbPacket = true;
        r.cdb = TransferRequest(c, 0);
        r.outLength = c.transferLength;
        return r;
    default:
        Unencodable("EncodePortDriver20", c);
    }
}

AspiCommand EncodeAspi(const DeviceCommand& c) {
    namespace srb = platform::AspiSrb;
    using D = DataDirection;
    // Every request asks for completion by posting; EnterIsp has no data phase but a 40-byte buffer.
    auto make = [](const CdbRequest& r, uint32_t allocated) {
        AspiCommand a;
        a.cdb = r.cdb;
        a.cdbLength = r.cdbLength;
        // Any direction other than Out, None included, is flagged as data in.
        a.flags = srb::FlagPosting | (r.direction == D::Out ? srb::FlagDataOut : srb::FlagDataIn);
        a.bufferLength = r.length;
        a.allocatedLength = allocated;
        return a;
    };
    switch (c.kind) {
    case CommandKind::Inquiry:
        // A 6-byte CDB with no LUN bits that asks for 40 bytes, against 36 in pass-through.
        return make(Cdb({0x12, 0x00, 0x00, 0x00, 0x28, 0x00}, D::In, 40, 0, 6), 40);
    case CommandKind::ReadDeviceInfo:
        return make(Cdb(ReadDeviceInfoCdb, D::In, 528, 0), 528);
    case CommandKind::EnterIsp:
        return make(Cdb(EnterIspDriverCdb, D::In, 0, 0), 40);
    case CommandKind::GetIspStatus:
        return make(Cdb(GetIspStatusCdb, D::In, 28, 0), 28);
    case CommandKind::ProgramCode:
    case CommandKind::VerifyCode:
        return make(TransferRequest(c, 0), c.transferLength);
    default:
        Unencodable("EncodeAspi", c);
    }
}

std::array<uint8_t, 16> FunctionPacketBytes(const FunctionPacketRequest& r, uint32_t bufferAddress) {
    namespace fp = platform::FunctionPacket;
    // Zero-initialised, so bytes outside the four fields stay zero; requestCode and outLength are
    // not part of the packet.
    std::array<uint8_t, 16> bytes{};
    PutLe32(&bytes[fp::Function], r.function);
    PutLe32(&bytes[fp::Parameter], r.parameter);
    PutLe32(&bytes[fp::Address], r.address);
    PutLe32(&bytes[fp::BufferAddress], bufferAddress);
    return bytes;
}

std::array<uint8_t, 40> CdbPacketBytes(const PortDriver20Request& r, uint32_t bufferAddress) {
    namespace cp = platform::CdbPacket;
    std::array<uint8_t, 40> bytes{};
    PutLe32(&bytes[cp::Function], cp::FunctionCdb);
    PutLe32(&bytes[cp::Controller], r.controller);
    // Unit is fixed at 0, and only the first 12 CDB bytes are copied, whatever cdbLength says.
    PutLe32(&bytes[cp::Unit], 0);
    for (size_t i = 0; i < 12; ++i) bytes[cp::Cdb + i] = r.cdb.cdb[i];
    PutLe32(&bytes[cp::Direction], static_cast<uint32_t>(r.cdb.direction));
    PutLe32(&bytes[cp::TransferLength], r.cdb.length);
    PutLe32(&bytes[cp::BufferAddress], bufferAddress);
    return bytes;
}

void WriteSelfDriverPacket(std::span<uint8_t> packet, const SelfDriverRequest& r, uint32_t resultAddress,
                           std::span<const uint8_t> data) {
    namespace sp = platform::SelfDriverPacket;
    // packet must hold at least sp::Size bytes. Zeroing first leaves zeros after short data, and
    // data longer than sp::Size - sp::Data is cut to fit.
    std::fill(packet.begin(), packet.end(), 0);
    PutLe32(&packet[sp::Code], r.code);
    PutLe32(&packet[sp::DataLength], r.dataLength);
    PutLe32(&packet[sp::Mode], r.mode);
    PutLe32(&packet[sp::ResultAddress], resultAddress);
    std::copy_n(data.begin(), std::min(data.size(), sp::Size - sp::Data), packet.begin() + sp::Data);
}

std::array<uint8_t, platform::AspiSrb::Size> AspiSrbBytes(const AspiCommand& c, uint8_t adapter, uint8_t target,
                                                          uint32_t bufferAddress) {
    namespace srb = platform::AspiSrb;
    std::array<uint8_t, srb::Size> bytes{};
    bytes[srb::Cmd] = srb::ExecScsiCmd;
    bytes[srb::HaId] = adapter;
    bytes[srb::Flags] = c.flags;
    bytes[srb::Target] = target;
    // Target is the caller's, but the LUN is fixed at 0; fields not set here stay zero from the
    // initialiser.
    bytes[srb::Lun] = 0;
    PutLe32(&bytes[srb::BufLen], c.bufferLength);
    PutLe32(&bytes[srb::BufPointer], bufferAddress);
    bytes[srb::SenseLen] = c.senseLength;
    bytes[srb::CdbLen] = c.cdbLength;
    std::copy_n(c.cdb.begin(), c.cdb.size(), bytes.begin() + srb::CdbByte);
    return bytes;
}

void WritePassThroughHeader(uint8_t* area, const CdbRequest& r) {
    namespace h = platform::PassThroughHeader;
    namespace a = platform::RequestAreaLayout;
    PutLe16(area + h::Length, h::Size);
    area[h::PathId] = 0;
    // The path, target and LUN are fixed at 0, 1 and 0, whatever the command.
    area[h::TargetId] = 1;
    area[h::Lun] = 0;
    area[h::CdbLength] = r.cdbLength;
    area[h::SenseInfoLength] = a::SenseLength;
    // DataIn is 1 for both In and None; only Out gives 0.
    area[h::DataIn] = r.direction == DataDirection::Out ? 0 : 1;
    PutLe32(area + h::DataTransferLength, r.length);
    PutLe32(area + h::TimeOutValue, r.timeoutSeconds);
    // The data and sense buffers are given as offsets from the area's start, so the area must
    // follow RequestAreaLayout.
    PutLe32(area + h::DataBufferOffset, a::DataOffset);
    PutLe32(area + h::SenseInfoOffset, a::SenseOffset);
    // At most 16 CDB bytes are copied, even if cdbLength claims more.
    std::copy_n(r.cdb.begin(), std::min<size_t>(r.cdbLength, r.cdb.size()), area + h::Cdb);
}

} // namespace kestrel::device
