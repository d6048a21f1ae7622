/*
 * Checks the hint DiagnoseReaderAccess gives when the fake host's reader nodes cannot be used.
 * There is no hint for an openable node, an access hint for a node the user may not open, and a
 * hint about the sg module for a disk without a generic node. When the tests run as root,
 * DiagnoseAsUser runs the diagnosis in a forked child under another uid. The child sends the
 * result back over a pipe.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "platform/linux/HostAccess.h"
#include "tests/platform/LinuxHostFixtures.h"

namespace kestrel::platform {
namespace {

using testing::FakeHost;

// The diagnosis as an unprivileged user sees it (root may open any node): run in a child that
// drops to nobody when the tests run as root.
std::optional<std::string> DiagnoseAsUser(const LinuxHostPaths& paths) {
    if (::geteuid() != 0) return DiagnoseReaderAccess(paths);
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return "pipe failed";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        // The group is changed first because a process that has given up root can no longer change
        // its group. If the child exits here without writing, the parent sees an empty answer.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        const auto text = DiagnoseReaderAccess(paths);
        // One leading byte marks the result: "0" means no text, and "1" is followed by the text.
        // This keeps an empty diagnosis distinct from none.
        const std::string answer = text ? "1" + *text : "0";
        [[maybe_unused]] auto written = ::write(pipeEnds[1], answer.data(), answer.size());
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    std::string answer;
    char buffer[512];
    // Reads until end of file. That comes once the child has exited, since the parent already
    // closed its own write end.
    for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<size_t>(n));
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (answer.empty()) return "the child could not run";
    if (answer[0] == '0') return std::nullopt;
    return answer.substr(1);
}

TEST(HostAccess, SaysWhatKeepsTheReadersOutOfReach) {
    const struct {
        const char* name;
        bool withNode;
        mode_t mode;
        std::optional<std::string> expected; // with DEV standing for the fake /dev
    } cases[] = {
        {"readable and writable node", true, 0666, std::nullopt},
        {"node the user may not open", true, 0600,
         "cannot open DEV/sg1 for reading and writing: install the udev rule 60-kestrel-isp.rules and join the "
         "plugdev group (then log in again), or run as root"},
        {"disk without a generic node", false, 0666,
         "no SCSI generic node for DEV/sdb: load the sg module (sudo modprobe sg), then look again"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHost host;
        host.AddDisk("sdb", c.withNode ? "sg1" : "");
        if (c.withNode) {
            // Mode 0600 lets only the node's owner open it, which shuts the unprivileged user out.
            // Mode 0666 lets anyone read and write.
            ASSERT_EQ(::chmod((host.DevRoot() / "sg1").c_str(), c.mode), 0);
        }
        auto expected = c.expected;
        // Puts this host's fake /dev path in place of DEV.
        if (expected) expected->replace(expected->find("DEV"), 3, host.DevRoot().string());
        EXPECT_EQ(DiagnoseAsUser({host.SysRoot(), host.DevRoot()}), expected);
    }
    FakeHost empty;
    EXPECT_EQ(DiagnoseAsUser({empty.SysRoot(), empty.DevRoot()}), std::nullopt) << "no SCSI disk: nothing to say";
}

} // namespace
} // namespace kestrel::platform
