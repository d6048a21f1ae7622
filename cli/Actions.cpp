#include "cli/Actions.h"

#include <map>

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
        {"program", {ActionKind::ArmIsp, ActionKind::Isp}},
        {"verify", {ActionKind::ArmIsp, ActionKind::Verify}},
    };
    return words;
}

// The device list holds "1" to "9" and ":" for the tenth reader.
bool IsDeviceEntry(const std::string& text) { return text.size() == 1 && text[0] >= '1' && text[0] <= ':'; }

} // namespace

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
