/*
 * Installs this build once per test suite into a temporary staging folder with `cmake --install`
 * and DESTDIR, then checks what landed there: the exact file set, that each program runs from its
 * installed place, the desktop entry and icons, and the manual pages. `SetUpTestSuite` records the
 * install's exit code and log in static members, and every test's `SetUp` stops that test with the
 * log when the install failed. The window's files count only when KESTREL_WITH_GUI is set. The
 * validator and groff tests skip themselves when the build found no such tool.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kestrel/Version.h"
#include "tests/support/TempDir.h"

// What `cmake --install` of this build puts under prefix /usr, staged with DESTDIR as the Debian
// package stages it: the programs, the desktop entry and icons, the manual pages, the udev rule
// and the README, and nothing else from the build tree.

namespace kestrel::testing {
namespace {

namespace fs = std::filesystem;

// Decides which programs, manual pages and window files are expected and which program runs are
// skipped; the window-only tests are compiled out by the `#if` below instead.
constexpr bool WithGui = KESTREL_WITH_GUI;

struct Output {
    // Stays -1 when popen fails or the command did not exit normally, so no real exit code can be
    // mistaken for that.
    int code = -1;
    std::string text;
};

// Runs a shell command; its standard output (and standard error with "2>&1" in it) comes back.
Output Shell(const std::string& command) {
    Output result;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    // Reads in chunks of up to 4096 bytes until fread returns 0, so output of any length is kept
    // whole.
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.text.append(buffer, n);
    const int status = pclose(pipe);
    if (WIFEXITED(status)) result.code = WEXITSTATUS(status);
    return result;
}

// Single quotes keep the shell from splitting the path at spaces or expanding `$` in it.
std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The installation, made once for each test program run.
class InstalledPackage : public ::testing::Test {
protected:
    // Runs once before the first test of the suite; a failed install is stored rather than
    // asserted, so each test reports it with the log.
    static void SetUpTestSuite() {
        staging_ = std::make_unique<TempDir>();
        const Output install = Shell("DESTDIR=" + Quoted(staging_->Path()) +
                                     " '" KESTREL_CMAKE "' --install '" KESTREL_BUILD_DIR "' --prefix /usr 2>&1");
        installLog_ = install.text;
        installed_ = install.code == 0;
    }
    static void TearDownTestSuite() { staging_.reset(); }

    // Runs before each test body, after the suite setup, so no test looks at a half-made staging
    // folder.
    void SetUp() override { ASSERT_TRUE(installed_) << "cmake --install failed:\n" << installLog_; }

    static fs::path Usr() { return staging_->Path() / "usr"; }

    // Every file and link below the staging folder, as paths from it ("usr/bin/kestrel-isp").
    static std::set<std::string> Files() {
        std::set<std::string> files;
        // Counts links too, except those leading to a folder, since is_directory follows the link.
        for (const auto& entry : fs::recursive_directory_iterator(staging_->Path()))
            if (!entry.is_directory()) files.insert(fs::relative(entry.path(), staging_->Path()).generic_string());
        return files;
    }

private:
    static inline std::unique_ptr<TempDir> staging_;
    static inline std::string installLog_;
    static inline bool installed_ = false;
};

// Used both for the expected file set and for the desktop entry and PNG checks, so the three agree
// on the sizes.
const std::vector<int> IconSizes = {16, 24, 32, 48, 64, 128, 256};

std::vector<std::string> Programs() {
    std::vector<std::string> programs = {"kestrel-isp", "kestrel-demo-images"};
    if (WithGui) programs.push_back("kestrel-isp-gui");
    return programs;
}

// Without the window this yields 6 paths (udev rule, README, 2 programs and 2 pages); with it, 17
// (3 programs, 3 pages, the desktop entry, the SVG and 7 PNGs).
std::set<std::string> ExpectedFiles() {
    std::set<std::string> files = {
        "usr/lib/udev/rules.d/60-kestrel-isp.rules",
        "usr/share/doc/kestrel-isp/README.md",
    };
    for (const auto& program : Programs()) {
        files.insert("usr/bin/" + program);
        files.insert("usr/share/man/man1/" + program + ".1.gz");
    }
    if (WithGui) {
        files.insert("usr/share/applications/kestrel-isp-gui.desktop");
        files.insert("usr/share/icons/hicolor/scalable/apps/kestrel-isp.svg");
        for (int size : IconSizes)
            files.insert("usr/share/icons/hicolor/" + std::to_string(size) + "x" + std::to_string(size) +
                         "/apps/kestrel-isp.png");
    }
    return files;
}

TEST_F(InstalledPackage, HoldsThePackagesFilesAndNoOtherProgramOfTheBuild) {
    const auto files = Files();
    const auto expected = ExpectedFiles();
    std::vector<std::string> missing, extra;
    // set_difference needs sorted ranges, which both std::set values give; missing holds expected
    // minus installed, extra the reverse.
    std::set_difference(expected.begin(), expected.end(), files.begin(), files.end(), std::back_inserter(missing));
    std::set_difference(files.begin(), files.end(), expected.begin(), expected.end(), std::back_inserter(extra));
    for (const auto& file : missing) ADD_FAILURE() << "not installed: " << file;
    // A test program, benchmark or the screenshot program would show up here.
    for (const auto& file : extra) ADD_FAILURE() << "installed but not part of the package: " << file;
}

// Each installed program runs from where it was installed, without the build tree.
struct ProgramRun {
    const char* program;
    // Substituted into the shell command unquoted, so the shell splits it into separate arguments.
    const char* arguments; // after the program; $WORK is a demo working directory
    int exitCode;
    const char* output; // text the output holds
    bool window;
};

// The demo-image program given no folder must fail with exit code 2 and print its usage.
const ProgramRun ProgramRuns[] = {
    {"kestrel-isp", "--help", 0, "kestrel-isp", false},
    {"kestrel-isp", "--emulate demo --workdir $WORK devices", 0, "deviceCount: 1", false},
    {"kestrel-demo-images", "", 2, "usage: kestrel-demo-images OUTDIR", false},
    {"kestrel-isp-gui", "--help", 0, "kestrel-isp-gui", true},
};

TEST_F(InstalledPackage, ProgramsRunFromTheirInstalledPlace) {
    TempDir work;
    const fs::path bin = Usr() / "bin";
    // The demo working directory must exist before the emulator run that reads it through
    // `--workdir`; DEVICE.TXT shows the images were written.
    const Output demo = Shell(Quoted(bin / "kestrel-demo-images") + " " + Quoted(work.Path()) + " 2>&1");
    ASSERT_EQ(demo.code, 0) << demo.text;
    ASSERT_TRUE(fs::exists(work.Path() / "DEVICE.TXT")) << demo.text;

    for (const auto& run : ProgramRuns) {
        if (run.window && !WithGui) continue;
        const fs::path program = bin / run.program;
        SCOPED_TRACE(program.string() + " " + run.arguments);
        struct stat info {};
        ASSERT_EQ(stat(program.c_str(), &info), 0);
        // Masking with 0777 drops the file-type bits; 0755 is rwxr-xr-x.
        EXPECT_EQ(info.st_mode & 0777, 0755u);

        const std::string arguments = std::regex_replace(run.arguments, std::regex(R"(\$WORK)"), Quoted(work.Path()));
        // The offscreen platform lets the window program answer `--help` without a display.
        const Output out = Shell("QT_QPA_PLATFORM=offscreen " + Quoted(program) + " " + arguments + " 2>&1");
        EXPECT_EQ(out.code, run.exitCode) << out.text;
        EXPECT_NE(out.text.find(run.output), std::string::npos) << out.text;
    }
}

// The window's desktop entry and icons, installed only with the window.
#if KESTREL_WITH_GUI
// "Key=Value" lines of the [Desktop Entry] group.
std::map<std::string, std::string> DesktopEntry(const std::string& text) {
    std::map<std::string, std::string> keys;
    std::istringstream in(text);
    std::string line;
    bool inGroup = false;
    while (std::getline(in, line)) {
        // A group header switches collection on or off, so keys of other groups are ignored; a
        // repeated key keeps its last value.
        if (line.starts_with('[')) inGroup = line == "[Desktop Entry]";
        const auto equals = line.find('=');
        // Splits at the first '=', so "Exec=a=b" gives the key "Exec" and the value "a=b".
        if (inGroup && equals != std::string::npos) keys[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return keys;
}

TEST_F(InstalledPackage, DesktopEntryStartsTheInstalledWindowWithTheInstalledIcon) {
    const fs::path file = Usr() / "share/applications/kestrel-isp-gui.desktop";
    // Not const: operator[] below inserts an empty value for a missing key, which then fails its
    // comparison instead of throwing.
    auto keys = DesktopEntry(ReadFile(file));

    EXPECT_EQ(keys["Type"], "Application");
    const std::string exec = keys["Exec"];
    // Takes the text before the first space, so "kestrel-isp-gui %U" gives "kestrel-isp-gui"; a
    // bare name must also exist in usr/bin.
    const std::string program = exec.substr(0, exec.find(' '));
    EXPECT_EQ(program, "kestrel-isp-gui") << "Exec=" << exec;
    EXPECT_TRUE(fs::exists(Usr() / "bin" / program)) << "Exec=" << exec;
    EXPECT_EQ(keys["Terminal"], "false");

    const std::string icon = keys["Icon"];
    EXPECT_EQ(icon, "kestrel-isp");
    EXPECT_TRUE(fs::exists(Usr() / "share/icons/hicolor/scalable/apps" / (icon + ".svg"))) << "Icon=" << icon;
    for (int size : IconSizes) {
        const std::string folder = std::to_string(size) + "x" + std::to_string(size);
        EXPECT_TRUE(fs::exists(Usr() / "share/icons/hicolor" / folder / "apps" / (icon + ".png"))) << "Icon=" << icon;
    }
    // The leading ';' lets the first category match too: "System;Utility;" becomes
    // ";System;Utility;", which holds ";System;".
    EXPECT_NE((";" + keys["Categories"]).find(";System;"), std::string::npos) << "Categories=" << keys["Categories"];
}

TEST_F(InstalledPackage, DesktopEntryPassesDesktopFileValidate) {
    const std::string validate = KESTREL_DESKTOP_FILE_VALIDATE;
    // An empty path means the build found no validator.
    if (validate.empty()) GTEST_SKIP() << "desktop-file-validate (desktop-file-utils) is not installed";
    // Errors, warnings and hints alike: a clean entry says nothing.
    const fs::path entry = Usr() / "share/applications/kestrel-isp-gui.desktop";
    const Output check = Shell("'" + validate + "' " + Quoted(entry) + " 2>&1");
    EXPECT_EQ(check.code, 0) << check.text;
    // Exit code 0 alone would let warnings and hints through.
    EXPECT_EQ(check.text, "");
}

TEST_F(InstalledPackage, PngIconsHaveTheSizeOfTheirFolder) {
    for (int size : IconSizes) {
        const std::string folder = std::to_string(size) + "x" + std::to_string(size);
        const fs::path file = Usr() / "share/icons/hicolor" / folder / "apps/kestrel-isp.png";
        SCOPED_TRACE(file.string());
        const std::string bytes = ReadFile(file);
        // The signature, then the IHDR chunk: length, type, width and height (big-endian).
        ASSERT_GE(bytes.size(), 24u);
        ASSERT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
        ASSERT_EQ(bytes.substr(12, 4), "IHDR");
        auto word = [&](size_t at) {
            uint32_t value = 0;
            // Builds a big-endian number: bytes 00 00 00 30 give 48.
            for (size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
            return value;
        };
        EXPECT_EQ(word(16), static_cast<uint32_t>(size));
        EXPECT_EQ(word(20), static_cast<uint32_t>(size));
    }
    const std::string svg = ReadFile(Usr() / "share/icons/hicolor/scalable/apps/kestrel-isp.svg");
    EXPECT_NE(svg.find("<svg"), std::string::npos);
    EXPECT_NE(svg.find("viewBox="), std::string::npos) << "a scalable icon needs its view box";
}
#endif

// The long options a program's --help lists ("--workdir" from "  --workdir DIR  ...").
std::set<std::string> HelpOptions(const std::string& help) {
    std::set<std::string> options;
    // Matches an indented line with an optional short option first: "  -h, --help  show this"
    // gives "--help"; unindented lines and uppercase long options are skipped.
    static const std::regex option(R"(^\s+(?:-\w,\s*)?(--[a-z][a-z-]*))");
    std::istringstream in(help);
    std::smatch match;
    for (std::string line; std::getline(in, line);)
        if (std::regex_search(line, match, option)) options.insert(match[1]);
    return options;
}

TEST_F(InstalledPackage, ManualPagesAreCompressedAndDocumentEveryOption) {
    for (const auto& program : Programs()) {
        const fs::path page = Usr() / "share/man/man1" / (program + ".1.gz");
        SCOPED_TRACE(page.string());
        // 1f 8b is the gzip magic number.
        ASSERT_EQ(ReadFile(page).substr(0, 2), "\x1f\x8b") << "not gzip-compressed";
        const Output text = Shell("gzip -dc " + Quoted(page));
        ASSERT_EQ(text.code, 0);

        std::string upper = program;
        std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
        // Manual pages write hyphens as "\-", so "kestrel-isp" becomes "KESTREL\-ISP" for the
        // title line, which carries an empty date field.
        upper = std::regex_replace(upper, std::regex("-"), "\\-");
        EXPECT_NE(text.text.find(".TH " + upper + " 1 \"\" \"Kestrel ISP " + kestrel::Version + "\""), std::string::npos)
            << "title line with section 1 and the project's version";
        // whatis and apropos read the NAME line: "program \- what it does".
        const std::string name = std::regex_replace(program, std::regex("-"), "\\-");
        EXPECT_NE(text.text.find(".SH NAME\n" + name + " \\- "), std::string::npos);

        if (program != "kestrel-demo-images") { // which takes no options
            const Output help =
                Shell("QT_QPA_PLATFORM=offscreen " + Quoted(Usr() / "bin" / program) + " --help 2>/dev/null");
            const auto options = HelpOptions(help.text);
            EXPECT_FALSE(options.empty()) << help.text;
            for (const auto& option : options) {
                // Each option is looked for in its escaped form, "--workdir" as "\-\-workdir".
                const std::string escaped = std::regex_replace(option, std::regex("-"), "\\-");
                EXPECT_NE(text.text.find(escaped), std::string::npos) << option << " is not in the page";
            }
        }
    }
}

TEST_F(InstalledPackage, ManualPagesSetWithoutWarnings) {
    const std::string groff = KESTREL_GROFF;
    if (groff.empty()) GTEST_SKIP() << "groff (groff-base) is not installed";
    for (const auto& program : Programs()) {
        const fs::path page = Usr() / "share/man/man1" / (program + ".1.gz");
        // Every warning groff knows, on the page set as man sets it.
        const Output warnings = Shell("gzip -dc " + Quoted(page) + " | '" + groff + "' -man -ww -z -Tutf8 2>&1");
        EXPECT_EQ(warnings.code, 0) << page << "\n" << warnings.text;
        EXPECT_EQ(warnings.text, "") << page;
    }
}

} // namespace
} // namespace kestrel::testing
