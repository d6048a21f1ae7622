// The self driver DARIVA.SYS: its three requests, carried to the first reader's loader.
#include <cstring>

#include "emulator/EmulatedPlatform.h"
#include "platform/WireLayouts.h"

namespace kestrel::emulator {
namespace {

namespace Packet = platform::SelfDriverPacket;
namespace Code = platform::RequestCode;

} // namespace

bool EmulatedPlatform::ServeSelfDriver(uint32_t code, const uint8_t* in, uint32_t inLength, uint8_t* out,
                                       uint32_t outLength) {
    Command command;
    if (code == Code::SelfDriverEnterIsp) command = Command::EnterIsp;
    else if (code == Code::SelfDriverGetStatus) command = Command::GetIspStatus;
    else if (code == Code::SelfDriverTransfer) command = Command::ProgramCode;
    else return false;
    if (in == nullptr || inLength < Packet::Data || platform::GetLe32(in + Packet::Code) != code) return false;
    uint32_t dataLength = platform::GetLe32(in + Packet::DataLength);
    uint32_t mode = platform::GetLe32(in + Packet::Mode);
    if (command == Command::ProgramCode) {
        if (mode == 1) command = Command::VerifyCode;
        if (uint64_t(Packet::Data) + dataLength > inLength) return false;
    }

    TraceLine line{{"via", "selfdriver"}, {"code", code}, {"length", dataLength}, {"mode", mode}};
    if (command == Command::ProgramCode || command == Command::VerifyCode)
        AddDataOut(line, in + Packet::Data, dataLength);

    bool ok = false;
    if (!machine_.Readers().empty()) {
        Controller& reader = machine_.Readers().front();
        if (reader.Arrive(command)) {
            uint8_t status = 0;
            switch (command) {
            case Command::EnterIsp:
                ok = reader.EnterIsp();
                if (ok && out != nullptr && outLength > 0) out[0] = reader.StatusByte();
                break;
            case Command::GetIspStatus:
                ok = out != nullptr && outLength > 0 && reader.GetIspStatus(status);
                if (ok) out[0] = status;
                break;
            default:
                ok = mode <= 1 && reader.Transfer(static_cast<uint8_t>(mode), dataLength, in + Packet::Data, dataLength);
                break;
            }
        }
    }
    line["ok"] = ok;
    trace_.Write(line);
    return ok;
}

} // namespace kestrel::emulator
