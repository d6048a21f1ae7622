/*
 * Tests the command-line parser of the GUI program. Parse puts a program name in front as argv[0]
 * and calls ParseGuiArguments. The tests check that each option lands in its field, the defaults
 * when none are given, and that help, version and bad arguments give no options, an exit code and
 * a message.
 */
#include <vector>

#include <gtest/gtest.h>

#include "gui/GuiOptions.h"
#include "kestrel/Version.h"

namespace kestrel::gui {
namespace {

// args.data() points into the local vector, so the pointers stay valid only while this call runs.
GuiArguments Parse(std::vector<const char*> args) {
    args.insert(args.begin(), "kestrel-isp-gui");
    return ParseGuiArguments(static_cast<int>(args.size()), args.data());
}

TEST(GuiOptions, EveryOptionReachesTheWindow) {
    const GuiArguments all = Parse({"--emulate", "demo", "--workdir", "/tmp/w", "--trace", "t.jsonl", "--enable-self-driver"});
    ASSERT_TRUE(all.options);
    EXPECT_EQ(all.options->scenario, std::filesystem::path("demo"));
    EXPECT_EQ(all.options->workDir, std::filesystem::path("/tmp/w"));
    EXPECT_EQ(all.options->traceFile, std::filesystem::path("t.jsonl"));
    EXPECT_TRUE(all.options->enableSelfDriver);

    // With no arguments the optional fields stay empty and the work folder defaults to the current
    // directory.
    const GuiArguments none = Parse({});
    ASSERT_TRUE(none.options);
    EXPECT_FALSE(none.options->scenario);
    EXPECT_FALSE(none.options->traceFile);
    EXPECT_FALSE(none.options->enableSelfDriver);
    EXPECT_EQ(none.options->workDir, std::filesystem::path("."));
}

TEST(GuiOptions, HelpAndBadArgumentsEndBeforeTheWindow) {
    struct Case {
        std::vector<const char*> args;
        int exitCode;
    };
    // Help and version end with exit code 0; an unknown option, an option missing its value and a
    // bare word each end with 2.
    const Case cases[] = {
        {{"--help"}, 0},
        {{"--version"}, 0},
        {{"--bogus"}, 2},
        {{"--emulate"}, 2},
        {{"getinfo"}, 2},
    };
    for (const auto& c : cases) {
        const GuiArguments result = Parse(c.args);
        EXPECT_FALSE(result.options) << c.args[0];
        EXPECT_EQ(result.exitCode, c.exitCode) << c.args[0];
        EXPECT_FALSE(result.message.empty()) << c.args[0];
    }
    // The version message is the program name, a space, then the version string.
    EXPECT_EQ(Parse({"--version"}).message, std::string("kestrel-isp-gui ") + kestrel::Version);
}

} // namespace
} // namespace kestrel::gui
