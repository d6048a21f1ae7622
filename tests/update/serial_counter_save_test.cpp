// Saving SERIAL.TXT on the real file system: who may write what, files shared through links,
// a file-size limit, and processes killed in the middle of a save.
#include <gtest/gtest.h>

#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <string>

#include "tests/support/RecordingUi.h"
#include "tests/support/TempDir.h"
#include "update/SerialNumber.h"

namespace kestrel::update {
namespace {

namespace fs = std::filesystem;

const std::string Refused = "refused | error: nError!!! Cannot save [SERIAL.TXT], program terminate";

struct User {
    uid_t uid;
    gid_t gid;
};

// Root ignores permission bits, so the tests that need them run as nobody when started as root.
User Unprivileged() { return ::geteuid() == 0 ? User{65534, 65534} : User{::getuid(), ::getgid()}; }

// Gives up root for the rest of the process. Empty when it worked or there was nothing to give up.
std::string BecomeUser(const User& user) {
    if (::geteuid() != 0) return {};
    if (::setgroups(0, nullptr) != 0 || ::setgid(user.gid) != 0 || ::setuid(user.uid) != 0) {
        return "cannot become uid " + std::to_string(user.uid);
    }
    return {};
}

std::string ReadAll(int fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return text;
        text.append(buffer, static_cast<size_t>(got));
    }
}

// Runs `body` in a forked child and hands back the text it returned, or how the child ended
// without one. The child leaves through _exit, so nothing of the test's state is torn down twice.
std::string InChild(const std::function<std::string()>& body) {
    int channel[2];
    if (::pipe(channel) != 0) return "no pipe";
    const pid_t pid = ::fork();
    if (pid < 0) return "no fork";
    if (pid == 0) {
        ::close(channel[0]);
        std::string result;
        try {
            result = body();
        } catch (const std::exception& error) {
            result = std::string("exception: ") + error.what();
        }
        for (size_t at = 0; at < result.size();) {
            const ssize_t written = ::write(channel[1], result.data() + at, result.size() - at);
            if (written <= 0) break;
            at += static_cast<size_t>(written);
        }
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string result = ReadAll(channel[0]);
    ::close(channel[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child ended with status " + std::to_string(status);
    return result;
}

// Advances a counter standing at 0x12/cnt and tells how it went: "saved", or "refused" and the boxes.
std::string Save(const fs::path& folder, uint32_t cnt) {
    testing::RecordingUi ui;
    SerialCounter counter{0x0A, 0x12, cnt, true};
    std::string told = AdvanceSerialCounter(folder, counter, ui) ? "saved" : "refused";
    for (const auto& box : ui.boxes) {
        told += (box.kind == ui::BoxKind::Error ? " | error: " : " | other: ") + box.text;
    }
    return told;
}

struct stat StatOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

std::set<std::string> Entries(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

class SerialCounterSaveTest : public ::testing::Test {
protected:
    testing::TempDir dir;

    void SetUp() override { fs::permissions(dir.Path(), fs::perms(0755)); }
    // A folder left read-only must become writable again for the temporary folder to go.
    void TearDown() override {
        std::error_code ignored;
        for (const auto& entry : fs::recursive_directory_iterator(dir.Path(), ignored)) {
            if (entry.is_directory(ignored)) fs::permissions(entry.path(), fs::perms(0755), ignored);
        }
    }

    fs::path SerialPath() const { return dir.Path() / "SERIAL.TXT"; }

    // The counter as the next run will read it. Values that start out of range make a missing
    // number show up as a refusal.
    ::testing::AssertionResult ReadsAs(uint32_t cnt) const {
        testing::RecordingUi ui;
        ui::UpdateLog log;
        SerialCounter counter{0, 0x100, 0x10000, false};
        if (!ReadSerialCounter(dir.Path(), counter, ui, log)) {
            return ::testing::AssertionFailure() << "not a whole counter: \"" << dir.Read("SERIAL.TXT") << "\"";
        }
        if (counter.pc != 0x12 || counter.cnt != cnt) {
            return ::testing::AssertionFailure() << std::hex << "reads 0x" << counter.pc << " 0x" << counter.cnt;
        }
        return ::testing::AssertionSuccess();
    }
};

// The contents a file rewritten in place passes through. A longer text first grows the old one
// with blanks; a shorter one is written over the start of the old text before the file is cut.
// Each of them has to read as one whole counter, the old or the new.
TEST_F(SerialCounterSaveTest, InPlaceIntermediateContentsReadWhole) {
    struct Case {
        const char* old;
        uint32_t oldCnt;
        const char* written;
        uint32_t newCnt;
    };
    const Case cases[] = {
        {"0xa 0x12 0xffff ", 0xFFFF, "0xa 0x12 0x0 ", 0x0},  // the count wraps, the text shrinks
        {"0xa 0x12 0xffff\n", 0xFFFF, "0xa 0x12 0x0 ", 0x0}, // a hand-edited file
        {"0x0a 0x012 0x00ff", 0xFF, "0xa 0x12 0x100 ", 0x100}, // padded: the count grows, the text shrinks
        {"0xa 0x12 0xff ", 0xFF, "0xa 0x12 0x100 ", 0x100}, // the text grows
        {"0x5 0x12 0xf", 0xF, "0xa 0x12 0x10 ", 0x10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.old);
        const std::string old = c.old;
        const std::string written = c.written;
        if (written.size() > old.size()) {
            dir.Write("SERIAL.TXT", old + std::string(written.size() - old.size(), ' '));
            EXPECT_TRUE(ReadsAs(c.oldCnt));
        } else {
            dir.Write("SERIAL.TXT", written + old.substr(written.size()));
            EXPECT_TRUE(ReadsAs(c.newCnt));
        }
    }
}

// What an operator without root may save, depending on who may write the folder and the file.
TEST_F(SerialCounterSaveTest, PermissionsOfFolderAndFileDecide) {
    const User user = Unprivileged();
    const bool root = ::geteuid() == 0;
    if (root && InChild([&] { return BecomeUser(user); }) != "") GTEST_SKIP() << "cannot drop root here";

    enum class Way { Rejected, InPlace, Replaced };
    struct Case {
        const char* name;
        mode_t folderMode; // the folder belongs to the user
        bool fileExists;
        mode_t fileMode;
        bool fileOfAnotherUser; // uid 1234, the user's group
        Way way;
    };
    const Case cases[] = {
        {.name = "read-only folder, writable counter", .folderMode = 0555, .fileExists = true, .fileMode = 0644,
         .fileOfAnotherUser = false, .way = Way::InPlace},
        {.name = "read-only folder, read-only counter", .folderMode = 0555, .fileExists = true, .fileMode = 0444,
         .fileOfAnotherUser = false, .way = Way::Rejected},
        {.name = "writable folder, read-only counter", .folderMode = 0755, .fileExists = true, .fileMode = 0444,
         .fileOfAnotherUser = false, .way = Way::Rejected},
        {.name = "read-only folder, no counter", .folderMode = 0555, .fileExists = false, .fileMode = 0,
         .fileOfAnotherUser = false, .way = Way::Rejected},
        {.name = "own folder, own counter", .folderMode = 0755, .fileExists = true, .fileMode = 0640,
         .fileOfAnotherUser = false, .way = Way::Replaced},
        // Last: where not root, it ends the test with a skip.
        {.name = "own folder, counter of another user that all may write", .folderMode = 0755, .fileExists = true,
         .fileMode = 0666, .fileOfAnotherUser = true, .way = Way::InPlace},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.fileOfAnotherUser && !root) GTEST_SKIP() << "only root can give the counter to another user";
        const fs::path folder = dir.Path() / "station";
        std::error_code ignored;
        fs::permissions(folder, fs::perms(0755), ignored);
        fs::remove_all(folder);
        fs::create_directory(folder);
        const fs::path file = folder / "SERIAL.TXT";
        if (c.fileExists) {
            dir.Write("station/SERIAL.TXT", "0xa 0x12 0x345 ");
            ASSERT_EQ(::chmod(file.c_str(), c.fileMode), 0);
            if (root) {
                ASSERT_EQ(::chown(file.c_str(), c.fileOfAnotherUser ? 1234 : user.uid, user.gid), 0);
            }
        }
        if (root) {
            ASSERT_EQ(::chown(folder.c_str(), user.uid, user.gid), 0);
        }
        ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
        struct stat before {};
        if (c.fileExists) before = StatOf(file);

        const std::string told = InChild([&] {
            const std::string dropped = BecomeUser(user);
            return dropped.empty() ? Save(folder, 0x345) : dropped;
        });

        EXPECT_EQ(told, c.way == Way::Rejected ? Refused : "saved");
        EXPECT_EQ(Entries(folder), (c.fileExists ? std::set<std::string>{"SERIAL.TXT"} : std::set<std::string>{}));
        if (!c.fileExists) continue;
        EXPECT_EQ(dir.Read("station/SERIAL.TXT"), c.way == Way::Rejected ? "0xa 0x12 0x345 " : "0xa 0x12 0x346 ");
        const struct stat after = StatOf(file);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
        EXPECT_EQ(after.st_mode, before.st_mode);
        // A file that could be replaced whole is; one rewritten in place stays the same file.
        if (c.way == Way::Replaced) {
            EXPECT_NE(after.st_ino, before.st_ino);
        }
        if (c.way == Way::InPlace) {
            EXPECT_EQ(after.st_ino, before.st_ino);
        }
    }
}

// The tool run with sudo on the operator's counter: the operator's next run without sudo must still
// be able to save, so the file keeps its owner, group and mode.
TEST_F(SerialCounterSaveTest, RootKeepsTheOperatorsOwnership) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can save a file that belongs to another user";
    struct Case {
        uid_t uid;
        gid_t gid;
        mode_t mode;
    };
    const Case cases[] = {{1234, 2345, 0640}, {1234, 1234, 0604}, {0, 2345, 0660}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.uid) + ":" + std::to_string(c.gid));
        dir.Write("SERIAL.TXT", "0xa 0x12 0x345 ");
        ASSERT_EQ(::chown(SerialPath().c_str(), c.uid, c.gid), 0);
        ASSERT_EQ(::chmod(SerialPath().c_str(), c.mode), 0);
        EXPECT_EQ(Save(dir.Path(), 0x345), "saved");
        EXPECT_EQ(dir.Read("SERIAL.TXT"), "0xa 0x12 0x346 ");
        const struct stat after = StatOf(SerialPath());
        EXPECT_EQ(after.st_uid, c.uid);
        EXPECT_EQ(after.st_gid, c.gid);
        EXPECT_EQ(after.st_mode & 07777, c.mode);
    }
}

// One counter shared under two names: both names advance and remain one file, whether the text
// keeps its length, grows or shrinks.
TEST_F(SerialCounterSaveTest, HardLinkedCounterAdvancesUnderBothNames) {
    struct Case {
        const char* old;
        uint32_t cnt;
        const char* written;
    };
    const Case cases[] = {
        {"0xa 0x12 0x345 ", 0x345, "0xa 0x12 0x346 "},
        {"0xa 0x12 0xff ", 0xFF, "0xa 0x12 0x100 "},
        {"0xa 0x12 0xffff ", 0xFFFF, "0xa 0x12 0x0 "},
        {"0x0000000a 0x00000012 0x00000345 ", 0x345, "0xa 0x12 0x346 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.old);
        fs::remove_all(dir.Path());
        fs::create_directory(dir.Path());
        dir.Write("COUNTER.TXT", c.old);
        fs::create_hard_link(dir.Path() / "COUNTER.TXT", SerialPath());
        const struct stat before = StatOf(SerialPath());

        EXPECT_EQ(Save(dir.Path(), c.cnt), "saved");
        EXPECT_EQ(dir.Read("SERIAL.TXT"), c.written);
        EXPECT_EQ(dir.Read("COUNTER.TXT"), c.written);
        const struct stat after = StatOf(SerialPath());
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_nlink, 2u);
        EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"COUNTER.TXT", "SERIAL.TXT"}));
    }
}

// A file beside the counter left by a save that was cut off is replaced, never written through.
TEST_F(SerialCounterSaveTest, LeftoverFileBesideTheCounterIsReplaced) {
    struct Case {
        const char* name;
        std::function<void()> leave;
    };
    const fs::path leftover = dir.Path() / "SERIAL.TXT.new";
    const Case cases[] = {
        {"read-only file",
         [&] {
             dir.Write("SERIAL.TXT.new", "0xa 0x12 0x3");
             fs::permissions(leftover, fs::perms(0444));
         }},
        {"link to another file", [&] { fs::create_symlink(dir.Path() / "OTHER.TXT", leftover); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir.Path());
        fs::create_directory(dir.Path());
        dir.Write("SERIAL.TXT", "0xa 0x12 0x345 ");
        dir.Write("OTHER.TXT", "other");
        c.leave();
        EXPECT_EQ(Save(dir.Path(), 0x345), "saved");
        EXPECT_EQ(dir.Read("SERIAL.TXT"), "0xa 0x12 0x346 ");
        EXPECT_EQ(dir.Read("OTHER.TXT"), "other");
        EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"OTHER.TXT", "SERIAL.TXT"}));
    }
}

// A save that runs into the file-size limit (as into a full disk) is refused and leaves the old
// counter whole: the atomic way drops its new file, the in-place way cuts nothing.
TEST_F(SerialCounterSaveTest, SizeLimitLeavesTheOldCounter) {
    struct Case {
        const char* name;
        const char* old; // nullptr: no counter yet
        bool hardLinked;
        rlim_t limit;
    };
    const Case cases[] = {
        {"replaced whole", "0xa 0x12 0x345 ", false, 4},
        {"replaced whole, no room at all", "0xa 0x12 0x345 ", false, 0},
        {"rewritten in place, growing", "0xa 0x12 0xff ", true, 14},
        {"rewritten in place, growing into part of the room", "0xa 0x12 0xff", true, 14},
        {"created", nullptr, false, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir.Path());
        fs::create_directory(dir.Path());
        std::set<std::string> names;
        if (c.old != nullptr) {
            dir.Write("SERIAL.TXT", c.old);
            names.insert("SERIAL.TXT");
        }
        if (c.hardLinked) {
            fs::create_hard_link(SerialPath(), dir.Path() / "COUNTER.TXT");
            names.insert("COUNTER.TXT");
        }

        const std::string told = InChild([&] {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{c.limit, c.limit};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("no limit");
            return Save(dir.Path(), 0xFF);
        });

        EXPECT_EQ(told, Refused);
        EXPECT_EQ(Entries(dir.Path()), names);
        if (c.old != nullptr) {
            EXPECT_EQ(dir.Read("SERIAL.TXT"), c.old);
        }
    }
}

// Saves in a loop in a child that is killed at random moments. After every kill the counter reads
// whole, and it stands at the last save that ended or at the one that was going on.
class KilledSavesTest : public SerialCounterSaveTest {
protected:
    void KillSavesAtRandom(bool hardLinked) {
        constexpr uint32_t Start = 0xFFF0; // wraps to 0 (a shorter text), then passes 0x10 and 0x100
        dir.Write("SERIAL.TXT", "0xa 0x12 0xfff0 ");
        if (hardLinked) fs::create_hard_link(SerialPath(), dir.Path() / "COUNTER.TXT");
        const ino_t inode = StatOf(SerialPath()).st_ino;

        const unsigned seed = 20240611u + (hardLinked ? 1 : 0);
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        std::uniform_int_distribution<int> delayMicroseconds(0, 6000);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);

        uint32_t stored = Start;
        unsigned long savesStarted = 0;
        for (int round = 0; round < 400 && std::chrono::steady_clock::now() < deadline; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            int channel[2];
            ASSERT_EQ(::pipe(channel), 0);
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                ::close(channel[0]);
                testing::RecordingUi ui;
                ui::UpdateLog log;
                SerialCounter counter;
                if (!ReadSerialCounter(dir.Path(), counter, ui, log)) ::_exit(3);
                for (;;) {
                    // One byte for every save begun, written before it begins.
                    if (::write(channel[1], "s", 1) != 1) ::_exit(4);
                    if (!AdvanceSerialCounter(dir.Path(), counter, ui)) ::_exit(5);
                }
            }
            ::close(channel[1]);
            ::usleep(static_cast<useconds_t>(delayMicroseconds(random)));
            ::kill(pid, SIGKILL);
            int status = 0;
            ::waitpid(pid, &status, 0);
            const auto begun = static_cast<uint32_t>(ReadAll(channel[0]).size());
            ::close(channel[0]);
            ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child ended by itself, status " << status;

            // The counter is read back whole, at the last save that ended (begun - 1) or the one
            // that was going on (begun); it never goes back.
            std::string readBack = dir.Read("SERIAL.TXT");
            const uint32_t at1 = (stored + begun) & 0xFFFF;
            const uint32_t at0 = begun == 0 ? at1 : (stored + begun - 1) & 0xFFFF;
            const bool atLast = ReadsAs(at1);
            ASSERT_TRUE(atLast || ReadsAs(at0))
                << "\"" << readBack << "\" after " << begun << " saves begun from 0x" << std::hex << stored;
            stored = atLast ? at1 : at0;
            savesStarted += begun;
            if (hardLinked) {
                EXPECT_EQ(StatOf(SerialPath()).st_ino, inode);
                EXPECT_EQ(dir.Read("COUNTER.TXT"), readBack);
            }
        }
        EXPECT_GT(savesStarted, 0u) << "no child got as far as a save";

        // Whatever a killed save left beside the counter, the next save goes through and clears it.
        EXPECT_EQ(Save(dir.Path(), stored), "saved");
        EXPECT_TRUE(ReadsAs((stored + 1) & 0xFFFF));
        EXPECT_EQ(Entries(dir.Path()), (hardLinked ? std::set<std::string>{"COUNTER.TXT", "SERIAL.TXT"}
                                                   : std::set<std::string>{"SERIAL.TXT"}));
    }
};

TEST_F(KilledSavesTest, ReplacedWholeNeverLosesTheCounter) { KillSavesAtRandom(false); }

TEST_F(KilledSavesTest, RewrittenInPlaceNeverLosesTheCounter) { KillSavesAtRandom(true); }

} // namespace
} // namespace kestrel::update
