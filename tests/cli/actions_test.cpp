/*
 * Checks that ParseActions turns command-line words into actions in the order given, with some
 * words adding more than one action. It also checks that unknown, wrongly cased or incomplete
 * words are refused with a one-line reason.
 */
#include <gtest/gtest.h>

#include "cli/Actions.h"

namespace kestrel::cli {
namespace {

// Fifteen words give fifteen actions. Program and verify each put an ArmIsp before their own step.
// Driver and device take the next word as their argument. Ver, isp and ms each give a single step.
TEST(ParseActions, TranslatesWordsInOrder) {
    std::vector<Action> actions;
    std::string error;
    ASSERT_TRUE(ParseActions({"getinfo", "program", "driver", "QM20DISK.PDR", "device", ":", "verify", "ms",
                              "selfdriver", "replug", "devices", "userispinfo", "isp", "ver", "ena"},
                             actions, error))
        << error;
    const std::vector<std::pair<ActionKind, std::string>> expected{
        {ActionKind::GetInfo, ""},    {ActionKind::ArmIsp, ""},       {ActionKind::Isp, ""},
        {ActionKind::Driver, "QM20DISK.PDR"}, {ActionKind::Device, ":"}, {ActionKind::ArmIsp, ""},
        {ActionKind::Verify, ""},     {ActionKind::IspMsFw, ""},      {ActionKind::SelfDriver, ""},
        {ActionKind::Replug, ""},     {ActionKind::Devices, ""},      {ActionKind::UserIspInfo, ""},
        {ActionKind::Isp, ""},        {ActionKind::Verify, ""},       {ActionKind::IspEna, ""},
    };
    ASSERT_EQ(actions.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actions[i].kind, expected[i].first) << i;
        EXPECT_EQ(actions[i].argument, expected[i].second) << i;
    }
}

// Matching is case-sensitive, driver and device need a following argument, and the device values
// 0, 10, ';' and empty are refused while ':' above is accepted.
TEST(ParseActions, RefusesWhatNoButtonDoes) {
    const std::vector<std::vector<std::string>> cases{
        {"flash"}, {"ISP"}, {"driver"}, {"getinfo", "device"}, {"device", "0"}, {"device", "10"},
        {"device", ";"}, {"device", ""},
    };
    for (const auto& words : cases) {
        std::vector<Action> actions;
        std::string error;
        EXPECT_FALSE(ParseActions(words, actions, error)) << words.back();
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
}

} // namespace
} // namespace kestrel::cli
