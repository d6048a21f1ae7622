// The port drivers (*.PDR): 16-byte function packets on request 65, and on request 66 the
// counting packets and the 40-byte CDB packets of the USB 2.0 dialect.
#include <algorithm>
#include <array>
#include <cstring>

#include "emulator/EmulatedPlatform.h"
#include "emulator/ReaderCdb.h"
#include "platform/WireLayouts.h"

namespace kestrel::emulator {
namespace {

namespace Fn = platform::FunctionPacket;
namespace Cp = platform::CdbPacket;

// The information read and the Memory Stick switch both fail unless the packet's parameter equals
// this value.
constexpr uint32_t Signature = 0x6B2E1D94;
// Passed to the controller as the length of the block written to out.
constexpr uint32_t InfoBlockLength = 512;
constexpr uint32_t MsTriggerBlockLength = 512;
// The drivers move at most one full image per request; a longer length in a packet is refused
// before the driver touches the caller's buffer.
constexpr uint32_t MaxTransferLength = 65536;

// Request 66 reuses small numbers: DeviceCount20 and ReadInfoOld are both 1. FunctionCommand tells
// them apart by request code.
enum Function : uint32_t {
    ReadInfoOld = 1,
    DeviceCount = 10,
    SlotCount = 11,
    EnterIspFn = 20,
    GetStatusFn = 21,
    TransferFn = 22,
    FirmwareVersionFn = 26,
    ReadInfoFn = 31,
    EnterMsIspFn = 32,
    DeviceCount20 = 1,
    SlotCount20 = 2,
};

// On request 66 only the two counts are known. For the transfer function, an address low byte of 1
// means verify and anything else means program; for example 0x01000001 verifies on reader 1.
std::optional<Command> FunctionCommand(uint32_t request, uint32_t function, uint32_t address) {
    if (request == platform::RequestCode::PortDriver20) {
        if (function == DeviceCount20) return Command::GetDeviceCount;
        if (function == SlotCount20) return Command::GetSlotCount;
        return std::nullopt;
    }
    switch (function) {
    case DeviceCount: return Command::GetDeviceCount;
    case SlotCount: return Command::GetSlotCount;
    case ReadInfoFn:
    case ReadInfoOld: return Command::ReadDeviceInfo;
    case FirmwareVersionFn: return Command::ReadFirmwareVersion;
    case EnterMsIspFn: return Command::EnterMsIsp;
    case EnterIspFn: return Command::EnterIsp;
    case GetStatusFn: return Command::GetIspStatus;
    case TransferFn: return (address & 0xFF) == 1 ? Command::VerifyCode : Command::ProgramCode;
    default: return std::nullopt;
    }
}

// 1 is in and 2 is out; any other value is traced as none.
std::string DirectionName(uint32_t direction) {
    return direction == 1 ? "in" : direction == 2 ? "out" : "none";
}

} // namespace

bool EmulatedPlatform::ServePortDriver(uint32_t code, const uint8_t* in, uint32_t inLength, uint8_t* out,
                                       uint32_t outLength) {
    // A known request with an input packet long enough for a function packet is served. A CDB
    // packet on request 66 also needs the longer CDB packet size.
    bool knownCode = code == platform::RequestCode::PortDriver || code == platform::RequestCode::PortDriver20;
    bool readable = in != nullptr && inLength >= Fn::Size;
    uint32_t function = readable ? platform::GetLe32(in + Fn::Function) : 0;
    bool cdbPacket = code == platform::RequestCode::PortDriver20 && function == Cp::FunctionCdb;
    if (knownCode && readable && (!cdbPacket || inLength >= Cp::Size))
        return cdbPacket ? ServeCdbPacket(in, out, outLength) : ServeFunctionPacket(code, in, out, outLength);

    // The driver refuses a request it does not know or a packet too short to read.
    trace_.Write([&] {
        // Function, parameter and address appear only when the packet was long enough to read
        // them.
        TraceLine line{{"via", "port"}, {"request", code}};
        if (readable) {
            line["function"] = function;
            line["parameter"] = platform::GetLe32(in + Fn::Parameter);
            line["address"] = platform::GetLe32(in + Fn::Address);
        }
        line["outLength"] = outLength;
        line["inLength"] = inLength;
        line["ok"] = false;
        return line;
    });
    return false;
}

// Decodes a 16-byte function packet into a Command, runs it on the reader chosen by the address's
// top byte, writes the answer into out, and traces it. The reader's Arrive (its fault script) is
// consulted before any work, and a refusal there makes the request fail.
bool EmulatedPlatform::ServeFunctionPacket(uint32_t code, const uint8_t* in, uint8_t* out, uint32_t outLength) {
    uint32_t function = platform::GetLe32(in + Fn::Function);
    uint32_t parameter = platform::GetLe32(in + Fn::Parameter);
    uint32_t address = platform::GetLe32(in + Fn::Address);
    // The top byte picks the reader: address 0x02000000 means reader 2.
    size_t index = address >> 24;
    auto command = FunctionCommand(code, function, address);

    bool transfer = command == Command::ProgramCode || command == Command::VerifyCode;
    // Only transfers are size-checked; a transfer over 64 KiB fails before out is touched.
    bool oversized = transfer && parameter > MaxTransferLength;

    auto& readers = machine_.Readers();
    bool ok = false;
    if (command == Command::GetDeviceCount) {
        // The driver counts its controllers itself; a scripted failure is charged to the first reader.
        ok = out != nullptr && (readers.empty() || readers[0].Arrive(*command));
        if (ok) {
            // Eight bytes are cleared, and the count is capped at 255 in the first byte.
            std::memset(out, 0, 8);
            out[0] = static_cast<uint8_t>(std::min<size_t>(readers.size(), 255));
        }
    } else if (command && !oversized && out != nullptr && index < readers.size() && readers[index].Arrive(*command)) {
        Controller& reader = readers[index];
        std::array<uint8_t, 8> answer{};
        uint8_t status = 0;
        switch (*command) {
        case Command::GetSlotCount:
            answer[0] = reader.SlotCount();
            std::memcpy(out, answer.data(), answer.size());
            ok = true;
            break;
        case Command::ReadDeviceInfo:
            // ReadInfo fills the 512-byte block only when the signature matches.
            ok = parameter == Signature && reader.ReadInfo(out, InfoBlockLength);
            break;
        case Command::ReadFirmwareVersion:
            answer = reader.FirmwareVersionRecord();
            std::memcpy(out, answer.data(), answer.size());
            ok = true;
            break;
        case Command::EnterMsIsp:
            ok = parameter == Signature && reader.EnterMsIsp(out, MsTriggerBlockLength);
            break;
        case Command::EnterIsp:
            ok = reader.EnterIsp();
            // A successful switch answers the reader's status byte.
            if (ok) out[0] = reader.StatusByte();
            break;
        case Command::GetIspStatus:
            ok = reader.GetIspStatus(status);
            if (ok) out[0] = status;
            break;
        default:
            // Program or verify: the address's low byte is the mode, and parameter is both the
            // length and the size of out.
            ok = reader.Transfer(static_cast<uint8_t>(address & 0xFF), parameter, out, parameter);
            break;
        }
    }
    // The controller only reads the data phase of a transfer or a Memory Stick switch, so the
    // buffer still holds what the caller sent.
    trace_.Write([&] {
        TraceLine line{{"via", "port"}, {"request", code}, {"function", function}, {"parameter", parameter},
                       {"address", address}, {"outLength", outLength}};
        // A null buffer is traced as zero bytes of data.
        if (transfer && !oversized) AddDataOut(line, out, out ? parameter : 0);
        if (command == Command::EnterMsIsp) AddDataOut(line, out, out ? MsTriggerBlockLength : 0);
        line["ok"] = ok;
        return line;
    });
    return ok;
}

// Runs a 40-byte CDB packet on the controller named by the packet, using out as the data buffer in
// either direction. Unit is only traced. Success needs both delivery and GOOD status.
bool EmulatedPlatform::ServeCdbPacket(const uint8_t* in, uint8_t* out, uint32_t outLength) {
    uint32_t controller = platform::GetLe32(in + Cp::Controller);
    uint32_t unit = platform::GetLe32(in + Cp::Unit);
    uint32_t direction = platform::GetLe32(in + Cp::Direction);
    uint32_t length = platform::GetLe32(in + Cp::TransferLength);
    const uint8_t* cdb = in + Cp::Cdb;

    bool oversized = length > MaxTransferLength;

    auto& readers = machine_.Readers();
    bool ok = false;
    // Accepted only for an existing controller, a direction of 0 to 2, a length within 64 KiB, and
    // a buffer whenever the length is non-zero.
    if (controller < readers.size() && direction <= 2 && !oversized && (length == 0 || out != nullptr)) {
        DataDirection dir = direction == 1 ? DataDirection::In : direction == 2 ? DataDirection::Out : DataDirection::None;
        CdbOutcome outcome = ExecuteReaderCdb(readers[controller], cdb, dir, out, length);
        // A command that reached the reader but ended in check condition still reports failure.
        ok = outcome.reached && outcome.scsiStatus == ScsiGood;
    }
    // A data-out phase is only read by the controller.
    trace_.Write([&] {
        TraceLine line{{"via", "port"}, {"request", platform::RequestCode::PortDriver20},
                       {"function", Cp::FunctionCdb}, {"parameter", controller}, {"address", unit},
                       {"outLength", outLength}, {"cdb", HexText(cdb, 12)}, {"dir", DirectionName(direction)},
                       {"length", length}};
        // Only a direction-2 packet with an accepted length has its data traced.
        if (direction == 2 && !oversized) AddDataOut(line, out, out ? length : 0);
        line["ok"] = ok;
        return line;
    });
    return ok;
}

} // namespace kestrel::emulator
