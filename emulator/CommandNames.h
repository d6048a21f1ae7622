#pragma once
#include <optional>
#include <string_view>

namespace kestrel::emulator {

// The commands a reader recognises in the bytes it receives, whatever the transport.
enum class Command {
    GetDeviceCount,
    GetSlotCount,
    Inquiry,
    ReadDeviceInfo,
    ReadFirmwareVersion,
    EnterMsIsp,
    EnterIsp,
    GetIspStatus,
    ProgramCode,
    VerifyCode,
};

std::string_view CommandName(Command command);
std::optional<Command> CommandFromName(std::string_view name);

} // namespace kestrel::emulator
