#include "cli/Actions.h"

#include <algorithm>
#include <map>
#include <string>

namespace kestrel::cli {

namespace {

const std::map<std::string, std::vector<ActionKind>, std::less<>>& Words() {
    static const std::map<std::string, std::vector<ActionKind>, std::less<>> words{
        {"getinfo", {ActionKind::GetInfo}},
        {"userispinfo", {ActionKind::UserIspInfo}},
        {"isp", {ActionKind::Isp}},
        {"ver", {ActionKind::Verify}},
        {"ena", {ActionKind::IspEna}},
        {"ms", {ActionKind::IspMsFw}},
        {"selfdriver", {ActionKind::SelfDriver}},
        {"driver", {ActionKind::Driver}},
        {"device", {ActionKind::Device}},
        {"replug", {ActionKind::Replug}},
        {"devices", {ActionKind::Devices}},
        {"history", {ActionKind::History}},
        {"program", {ActionKind::ArmIsp, ActionKind::Isp}},
        {"verify", {ActionKind::ArmIsp, ActionKind::Verify}},
    };
    return words;
}

struct ActionText {
    const char* words;
    const char* does;
};

// In the order an operator meets them; every word of Words() is here.
constexpr ActionText Texts[] = {
    {"getinfo", "GetInfo: find the readers again and show the report of the selected one"},
    {"userispinfo", "UserISPInfo: read DEVICE.TXT again and show what it holds"},
    {"ena", "click ISP_Ena (arms WIN9xISP and WIN9xVER)"},
    {"ms", "click ISP_MS F/W (the buttons then work on the Memory Stick sub-controller)"},
    {"selfdriver", "click SelfDriverSel (Windows 2000 and Me: use the driver)"},
    {"driver NAME", "choose NAME in the driver list (Windows 95/98/Me/2000)"},
    {"device N", "choose entry N (1 to 9, : for the tenth) in the device list"},
    {"isp", "WIN9xISP: program the selected reader"},
    {"ver", "WIN9xVER: verify the selected reader's firmware"},
    {"program", "check ISP_Ena if it is not checked, then WIN9xISP"},
    {"verify", "check ISP_Ena if it is not checked, then WIN9xVER"},
    {"replug", "emulated machine only: unplug and plug in every reader again"},
    {"devices", "print the device table (with --json: a devices event with every record field)"},
    {"history", "print the history of the firmware jobs (--json: one event per job, --csv: a table)"},
};

// The device list holds "1" to "9" and ":" for the tenth reader.
bool IsDeviceEntry(const std::string& text) { return text.size() == 1 && text[0] >= '1' && text[0] <= ':'; }

} // namespace

std::string ActionHelp() {
    std::string text = "Actions, performed in order as clicks in the window:\n";
    for (const auto& t : Texts) {
        std::string words = t.words;
        words.resize(std::max<size_t>(words.size() + 2, 14), ' ');
        text += "  " + words + t.does + "\n";
    }
    return text;
}

bool ParseActions(const std::vector<std::string>& words, std::vector<Action>& actions, std::string& error) {
    actions.clear();
    for (size_t i = 0; i < words.size(); ++i) {
        auto found = Words().find(words[i]);
        if (found == Words().end()) {
            error = "unknown action: " + words[i];
            return false;
        }
        for (auto kind : found->second) {
            Action action{kind, {}};
            if (kind == ActionKind::Driver || kind == ActionKind::Device) {
                if (i + 1 >= words.size()) {
                    error = "action " + words[i] + " needs an argument";
                    return false;
                }
                action.argument = words[++i];
                if (kind == ActionKind::Device && !IsDeviceEntry(action.argument)) {
                    error = "device entry must be 1 to 9 or ':', not " + action.argument;
                    return false;
                }
            }
            actions.push_back(std::move(action));
        }
    }
    return true;
}

} // namespace kestrel::cli
