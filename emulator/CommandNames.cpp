/*
 * Maps each reader command to its text name and back by a linear scan of one ten-entry table, so
 * fault-script names and trace names follow the enum.
 */
#include "emulator/CommandNames.h"

#include <array>
#include <utility>

namespace kestrel::emulator {
namespace {

constexpr std::array<std::pair<Command, std::string_view>, 10> Names = {{
    {Command::GetDeviceCount, "GetDeviceCount"},
    {Command::GetSlotCount, "GetSlotCount"},
    {Command::Inquiry, "Inquiry"},
    {Command::ReadDeviceInfo, "ReadDeviceInfo"},
    {Command::ReadFirmwareVersion, "ReadFirmwareVersion"},
    {Command::EnterMsIsp, "EnterMsIsp"},
    {Command::EnterIsp, "EnterIsp"},
    {Command::GetIspStatus, "GetIspStatus"},
    {Command::ProgramCode, "ProgramCode"},
    {Command::VerifyCode, "VerifyCode"},
}};

} // namespace

// A command missing from the table gives an empty view.
std::string_view CommandName(Command command) {
    for (const auto& [c, name] : Names)
        if (c == command) return name;
    return {};
}

// Names must match exactly, case included; an unlisted name gives no command, and the controller's
// constructor then skips that script entry.
std::optional<Command> CommandFromName(std::string_view name) {
    for (const auto& [c, n] : Names)
        if (n == name) return c;
    return std::nullopt;
}

} // namespace kestrel::emulator
