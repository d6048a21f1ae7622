/*
 * Turns the command-line action words into a list of actions, in the order given, and builds the
 * help text that lists them. ParseActions looks each word up in a fixed table where one word may
 * stand for two actions, and the driver and device actions take the word after them as their
 * argument.
 */
#include "cli/Actions.h"

#include <algorithm>
#include <map>
#include <string>

#include "cli/Texts.h"

namespace kestrel::cli {

namespace {

// A function-local static, so the table is built once on first use and then shared by every
// lookup.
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
        {"station", {ActionKind::Station}},
        {"program", {ActionKind::ArmIsp, ActionKind::Isp}},
        {"verify", {ActionKind::ArmIsp, ActionKind::Verify}},
    };
    return words;
}

// The device list holds "1" to "9" and ":" for the tenth reader.
bool IsDeviceEntry(const std::string& text) { return text.size() == 1 && text[0] >= '1' && text[0] <= ':'; }

} // namespace

std::string ActionHelp() {
    std::string text = texts::ActionHelpTitle;
    for (const auto& t : texts::ActionHelpLines) {
        std::string words = t.words;
        // Pads each word column to at least 14 characters and always leaves two spaces after the
        // word: "ena" gets 11 spaces, a 13-character word gets 2.
        words.resize(std::max<size_t>(words.size() + 2, 14), ' ');
        text += "  " + words + t.does + "\n";
    }
    return text;
}

bool ParseActions(const std::vector<std::string>& words, std::vector<Action>& actions, std::string& error) {
    // Cleared first, so after a failure the caller holds only the actions parsed before the bad
    // word.
    actions.clear();
    for (size_t i = 0; i < words.size(); ++i) {
        auto found = Words().find(words[i]);
        if (found == Words().end()) {
            error = texts::UnknownActionPrefix + words[i];
            return false;
        }
        // "program" gives ArmIsp then Isp. Only Driver and Device read an argument, so neither
        // step of a two-action word consumes one.
        for (auto kind : found->second) {
            Action action{kind, {}};
            if (kind == ActionKind::Driver || kind == ActionKind::Device) {
                if (i + 1 >= words.size()) {
                    error = texts::MissingArgumentPrefix + words[i] + texts::MissingArgumentSuffix;
                    return false;
                }
                // The argument word is consumed here and the loop skips it, so "driver X isp"
                // gives Driver(X) then Isp.
                action.argument = words[++i];
                // A device entry must be one character from '1' to ':', so "10" is refused.
                if (kind == ActionKind::Device && !IsDeviceEntry(action.argument)) {
                    error = texts::BadDeviceEntryPrefix + action.argument;
                    return false;
                }
            }
            actions.push_back(std::move(action));
        }
    }
    return true;
}

} // namespace kestrel::cli
