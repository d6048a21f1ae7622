// The self driver DARIVA.SYS: its three requests. They name no reader: the driver carries them to
// the first reader it serves, which is why a program refuses to use it while several are plugged in.
#include <cstring>
#include <optional>

#include "emulator/EmulatedPlatform.h"
#include "platform/WireLayouts.h"

namespace kestrel::emulator {
namespace {

namespace Packet = platform::SelfDriverPacket;
namespace Code = platform::RequestCode;

std::optional<Command> RequestCommand(uint32_t code, uint32_t mode) {
    if (code == Code::SelfDriverEnterIsp) return Command::EnterIsp;
    if (code == Code::SelfDriverGetStatus) return Command::GetIspStatus;
    if (code == Code::SelfDriverTransfer) return mode == 1 ? Command::VerifyCode : Command::ProgramCode;
    return std::nullopt;
}

} // namespace

bool EmulatedPlatform::ServeSelfDriver(uint32_t code, const uint8_t* in, uint32_t inLength, uint8_t* out,
                                       uint32_t outLength) {
    bool readable = in != nullptr && inLength >= Packet::Data;
    uint32_t dataLength = readable ? platform::GetLe32(in + Packet::DataLength) : 0;
    uint32_t mode = readable ? platform::GetLe32(in + Packet::Mode) : 0;
    // The driver refuses a request it does not know, a packet that names another request and data
    // longer than the packet.
    auto command = RequestCommand(code, mode);
    bool transfer = command == Command::ProgramCode || command == Command::VerifyCode;
    bool wellFormed = command && readable && platform::GetLe32(in + Packet::Code) == code &&
                      (!transfer || uint64_t(Packet::Data) + dataLength <= inLength);

    bool ok = false;
    if (wellFormed && !machine_.Readers().empty()) {
        Controller& reader = machine_.Readers().front();
        if (reader.Arrive(*command)) {
            uint8_t status = 0;
            switch (*command) {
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
    trace_.Write([&] {
        TraceLine line{{"via", "selfdriver"}, {"code", code}, {"length", dataLength}, {"mode", mode}};
        if (wellFormed && transfer) AddDataOut(line, in + Packet::Data, dataLength);
        line["ok"] = ok;
        return line;
    });
    return ok;
}

} // namespace kestrel::emulator
