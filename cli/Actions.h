#pragma once
#include <string>
#include <vector>

namespace kestrel::cli {

enum class ActionKind {
    GetInfo,
    UserIspInfo,
    Isp,
    Verify,
    IspEna,
    ArmIsp, // ISP_Ena clicked only when it is not checked yet (program / verify)
    IspMsFw,
    SelfDriver,
    Driver, // argument: the driver list entry
    Device, // argument: the device list entry
    Replug,
    Devices,
    History,
    Station, // the production bench: every reader at once; alone
};

struct Action {
    ActionKind kind;
    std::string argument;
};

// Every action word with its argument and what it does, one line each, for --help.
std::string ActionHelp();

// Reads the action words in order; "program" and "verify" check ISP_Ena when it is not checked yet,
// then click WIN9xISP or WIN9xVER.
// False with a one-line reason when a word is unknown or an argument is missing or malformed.
bool ParseActions(const std::vector<std::string>& words, std::vector<Action>& actions, std::string& error);

} // namespace kestrel::cli
