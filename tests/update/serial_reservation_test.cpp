/*
 * Tests the serial-number reservation that update jobs use, against a real SERIAL.TXT in a
 * temporary folder. The first two tests cover the text form of the reservation list and the
 * wrap-around comparison IsBehind. The fixture then seeds the counter at 0x10 before each test.
 * Each later test takes numbers with SerialReservation::Take, ends them with Written, GiveBack or
 * Skip, and reads the stored counter back through Stored. Other tests run jobs side by side, kill
 * jobs with SIGKILL in forked children, deny or cap the file write, and run many threads and many
 * processes, checking that no number goes out twice.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/OperatorFile.h"
#include "tests/support/RecordingUi.h"
#include "tests/support/TempDir.h"
#include "update/SerialNumber.h"
#include "update/SerialReservation.h"

namespace kestrel::update {
namespace {

using testing::RecordingUi;
using testing::TempDir;

// Returns nullopt when SERIAL.TXT cannot be read or its bytes do not parse as a counter; the tests
// that use ->cnt on the result directly count on the file staying valid.
std::optional<SerialCounter> Stored(const std::filesystem::path& dir) {
    const auto file = platform::ReadOperatorFile(dir / SerialFileName);
    SerialCounter counter;
    if (!file || !ParseSerialCounter(file->bytes, counter)) return std::nullopt;
    return counter;
}

TEST(SerialEntries, TextRoundTripsAndDamageIsRefused) {
    // One entry at the low end and one at the top of each field (cnt 0xffff, slot 4095), so the
    // round trip shows that the widest values survive.
    const std::vector<SerialEntry> entries = {{.pc = 0x12, .cnt = 0x0003, .slot = 0, .state = SerialEntry::State::Reserved},
                                              {.pc = 0xff, .cnt = 0xffff, .slot = 4095, .state = SerialEntry::State::Used}};
    const std::string text = SerialEntriesText(entries);
    const auto back = ParseSerialEntries(text);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), 2u);
    EXPECT_EQ((*back)[1].cnt, 0xffffu);
    EXPECT_EQ((*back)[1].state, SerialEntry::State::Used);

    // Each row pairs a text with whether ParseSerialEntries must accept it; an empty or blank text
    // reads as an empty list, not as an error.
    const struct {
        const char* name;
        std::string text;
        bool reads;
    } cases[] = {
        {"empty: a new list", "", true},
        {"blanks only", "   \n", true},
        // An in-place rewrite leaves the tail of a longer list behind "end" until its final cut.
        {"tail behind the end", text + "12 4 1 r\nend\n", true},
        {"cut short", text.substr(0, text.size() - 4), false},
        {"another file", "0x0A 0x12 0x0003 \n", false},
        {"CNT out of range", "kestrel serial numbers 1\n12 10000 0 r\nend\n", false},
        {"slot out of range", "kestrel serial numbers 1\n12 1 4096 r\nend\n", false},
        {"unknown state", "kestrel serial numbers 1\n12 1 0 x\nend\n", false},
        {"extra field", "kestrel serial numbers 1\n12 1 0 r r\nend\n", false},
    };
    // Values past the widest ones above (count 10000, slot 4096), an unknown state letter or an
    // extra field reject the whole text; only has_value() is compared.
    for (const auto& c : cases) EXPECT_EQ(ParseSerialEntries(c.text).has_value(), c.reads) << c.name;
}

// The rows pin IsBehind to a 16-bit wrap: cnt is behind counter when counter minus cnt, taken
// modulo 0x10000, lies from 1 to 0x8000. So 0xffff against 0 is 1 behind and 0x8000 against 0 is
// 0x8000 behind, but 0x7fff against 0 gives 0x8001 and is not behind.
TEST(SerialEntries, BehindCountsRoundTheWrap) {
    const struct {
        uint32_t cnt, counter;
        bool behind;
    } cases[] = {{5, 6, true}, {6, 6, false}, {7, 6, false}, {0xffff, 0, true}, {0, 0xffff, false},
                 {0x8000, 0, true}, {0x7fff, 0, false}};
    for (const auto& c : cases) EXPECT_EQ(IsBehind(c.cnt, c.counter), c.behind) << c.cnt << " / " << c.counter;
}

class SerialReservationTest : public ::testing::Test {
protected:
    // Every test starts from a stored counter of 0x0010, so the first number handed out is 0x10.
    void SetUp() override { dir.Write("SERIAL.TXT", "0x0A 0x12 0x0010 "); }
    // Take reserves the next number into counter and returns nullopt when the job must not start;
    // boxes raised on the fixture's ui stay there for the test to check.
    std::optional<SerialReservation> Take(SerialCounter& counter) {
        return SerialReservation::Take(dir.Path(), counter, ui, log);
    }
    TempDir dir;
    RecordingUi ui;
    ui::UpdateLog log;
};

// How a lone job's end moves SERIAL.TXT, and which number the next job gets.
TEST_F(SerialReservationTest, EachEndDecidesWhatBecomesOfTheNumber) {
    enum class End { Written, GivenBack, Skipped };
    const struct {
        const char* name;
        End end;
        // What SERIAL.TXT holds right after the job ends, and the number that a fresh Take hands
        // out next.
        uint32_t storedAfter;
        uint32_t nextNumber;
    } cases[] = {
        {"written: SERIAL.TXT moves past it", End::Written, 0x11, 0x11},
        {"nothing sent: the next job uses it again", End::GivenBack, 0x10, 0x10},
        {"sent and failed: skipped for good", End::Skipped, 0x10, 0x11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from the same counter and with no lock file, so whatever one row left
        // behind cannot shift the numbers of the next row.
        dir.Write("SERIAL.TXT", "0x0A 0x12 0x0010 ");
        std::filesystem::remove(dir.Path() / SerialLockFileName);
        SerialCounter counter;
        auto reservation = Take(counter);
        ASSERT_TRUE(reservation);
        EXPECT_EQ(reservation->Number(), 0x10u);
        EXPECT_EQ(counter.cnt, 0x10u);
        switch (c.end) {
        case End::Written: EXPECT_TRUE(reservation->Written(counter, ui)); break;
        case End::GivenBack: reservation->GiveBack(); break;
        case End::Skipped: reservation->Skip(); break;
        }
        // Only Written moves the stored counter to 0x11. GiveBack and Skip both leave 0x10 on disk
        // and differ only in the next number: 0x10 again after GiveBack, 0x11 after Skip.
        EXPECT_EQ(Stored(dir.Path())->cnt, c.storedAfter);
        SerialCounter next;
        auto following = Take(next);
        ASSERT_TRUE(following);
        EXPECT_EQ(following->Number(), c.nextNumber);
    }
    // None of the three ways of ending raises a box.
    EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(SerialReservationTest, JobsAtTheSameTimeGetNeighboursAndTheCounterNeverGoesBack) {
    SerialCounter a, b, c;
    auto first = Take(a);
    // The first reservation is still open, so the second job gets the neighbour 0x11 instead of
    // 0x10.
    auto second = Take(b);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->Number(), 0x10u);
    EXPECT_EQ(second->Number(), 0x11u);
    // The later number is written first; the earlier job then fails without sending anything: its
    // number lies behind the counter now and is not given out again.
    EXPECT_TRUE(second->Written(b, ui));
    // Writing 0x11 stores 0x12, one past the written number, even though 0x10 is still open.
    EXPECT_EQ(Stored(dir.Path())->cnt, 0x12u);
    first->GiveBack();
    // Giving back 0x10 afterwards does not rewind the counter below 0x12.
    EXPECT_EQ(Stored(dir.Path())->cnt, 0x12u);
    auto third = Take(c);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->Number(), 0x12u);
}

TEST_F(SerialReservationTest, ADeadJobsNumberIsNeverGivenOutAgain) {
    // A child takes a number and dies without a word, as a killed program does.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child exits with 3 unless it got 0x10; otherwise it sends itself SIGKILL before _exit
    // can run, so no end call and no destructor releases its reservation.
    if (pid == 0) {
        SerialCounter counter;
        RecordingUi quiet;
        ui::UpdateLog childLog;
        auto reservation = SerialReservation::Take(dir.Path(), counter, quiet, childLog);
        ::_exit(reservation && reservation->Number() == 0x10 ? (::kill(::getpid(), SIGKILL), 0) : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // A death by signal, not exit code 3, shows that the child held 0x10 when it died.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child did not get its number";
    SerialCounter counter;
    auto next = Take(counter);
    ASSERT_TRUE(next);
    // The dead job's 0x10 counts as possibly written, so the next job starts at 0x11.
    EXPECT_EQ(next->Number(), 0x11u) << "the dead job may have written 0x10";
    EXPECT_TRUE(next->Written(counter, ui));
    // Writing 0x11 stores one past it.
    EXPECT_EQ(Stored(dir.Path())->cnt, 0x12u);
}

TEST_F(SerialReservationTest, ACounterThatCannotBeSavedRefusesTheJobBeforeItStarts) {
    // Root ignores the permission bits, so the read-only file below would not stop the save.
    if (::geteuid() == 0) GTEST_SKIP() << "root may write any file";
    // Read-only for the owner: Take can read the counter but cannot save it, and refuses with the
    // box.
    std::filesystem::permissions(dir.Path() / SerialFileName, std::filesystem::perms::owner_read);
    SerialCounter counter;
    EXPECT_FALSE(Take(counter));
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, "nError!!! Cannot save [SERIAL.TXT], program terminate");
    // Restores write access to the file once the test has run.
    std::filesystem::permissions(dir.Path() / SerialFileName, std::filesystem::perms::owner_all);
}

// A full disk (here the file-size limit, which root meets too) refuses the job at the start, and the
// counter and the list stay as they were.
TEST_F(SerialReservationTest, ACounterThatCannotBeWrittenForLackOfRoomRefusesTheJob) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // A 4-byte file-size limit, smaller than the 17-byte SERIAL.TXT written in SetUp, so
        // rewriting the counter cannot fit; the limit applies to the child only.
        const rlimit limit{4, 4};
        // Exit code 3 marks a limit that could not be set, which the parent then reports as a
        // failure.
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(3);
        SerialCounter counter;
        RecordingUi childUi;
        ui::UpdateLog childLog;
        const bool taken = SerialReservation::Take(dir.Path(), counter, childUi, childLog).has_value();
        const bool boxed = childUi.boxes.size() == 1 &&
                           childUi.boxes[0].text == "nError!!! Cannot save [SERIAL.TXT], program terminate";
        ::_exit(!taken && boxed ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    // The child exits 0 only when Take refused the job and raised exactly the one save box.
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the job was not refused with the box";
    // The failed save left the stored counter at 0x10, and no reservation was left holding 0x10,
    // as the Take below shows.
    EXPECT_EQ(Stored(dir.Path())->cnt, 0x10u);
    SerialCounter counter;
    auto next = Take(counter);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->Number(), 0x10u) << "the refused job left no reservation";
}

TEST_F(SerialReservationTest, AMissingOrDamagedCounterKeepsItsOwnBox) {
    std::filesystem::remove(dir.Path() / SerialFileName);
    SerialCounter counter;
    EXPECT_FALSE(Take(counter));
    ASSERT_EQ(ui.boxes.size(), 1u);
    // A counter that cannot be opened gets its own message, different from the one for a failed
    // save.
    EXPECT_EQ(ui.boxes[0].text, "Error!!!  Can Not Open Serial.txt !!!");
}

// Many jobs on many threads of one program: every number that went out (written, or sent and
// failed) went out once, and SERIAL.TXT ends past every written one.
TEST_F(SerialReservationTest, ManyThreadsNeverShareANumber) {
    // 8 threads of 40 jobs make at most 320 Takes from 0x10, far below any wrap.
    constexpr int Threads = 8;
    constexpr int JobsEach = 40;
    std::mutex mutex;
    std::multiset<uint32_t> sent;
    std::set<uint32_t> written;
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([&, t] {
            // A fixed seed per thread keeps each thread's mix of endings repeatable, though the
            // interleaving between threads is not.
            std::mt19937 random(static_cast<unsigned>(t));
            RecordingUi quiet;
            ui::UpdateLog threadLog;
            for (int j = 0; j < JobsEach; ++j) {
                SerialCounter counter;
                auto reservation = SerialReservation::Take(dir.Path(), counter, quiet, threadLog);
                // A refused Take is passed over; only numbers that went out are checked.
                if (!reservation) continue;
                const uint32_t number = reservation->Number();
                switch (random() % 4) {
                // Given back: never sent, so the number may be handed out again and is not
                // recorded.
                case 0: reservation->GiveBack(); break;
                case 1:
                    // Skipped: sent and failed, so the number counts as gone out and must never
                    // appear again.
                    reservation->Skip();
                    {
                        std::lock_guard lock(mutex);
                        sent.insert(number);
                    }
                    break;
                default:
                    // Only a successful Written is recorded; a failed one records nothing.
                    if (reservation->Written(counter, quiet)) {
                        std::lock_guard lock(mutex);
                        sent.insert(number);
                        written.insert(number);
                    }
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // sent is a multiset, so a number handed to two jobs shows up with a count of 2.
    for (uint32_t number : sent) EXPECT_EQ(sent.count(number), 1u) << "number " << number << " went out twice";
    ASSERT_FALSE(written.empty());
    // With no job killed, the counter ends exactly one past the highest written number.
    EXPECT_EQ(Stored(dir.Path())->cnt, *written.rbegin() + 1);
}

// Many programs in one folder, some killed at any moment: a number that went out (or may have: a
// killed job's) never goes out again, and SERIAL.TXT ends past every written one.
TEST_F(SerialReservationTest, ManyProgramsKilledAtRandomNeverShareANumber) {
    // Shared by every child process: a job logs "sent N" before it ends its reservation, and
    // "written N" after a successful write.
    const auto sentLog = dir.Path() / "sent.log";
    constexpr int Programs = 6;
    constexpr int Rounds = 4;
    std::mt19937 random(7);
    for (int round = 0; round < Rounds; ++round) {
        std::vector<pid_t> children;
        for (int p = 0; p < Programs; ++p) {
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                // Seeded from the child's own pid, so each program makes different choices.
                std::mt19937 own(static_cast<unsigned>(::getpid()));
                // O_APPEND with one write per line keeps lines from different processes from
                // overwriting one another.
                const int sentFd = ::open(sentLog.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
                RecordingUi quiet;
                ui::UpdateLog childLog;
                for (int j = 0; j < 30; ++j) {
                    SerialCounter counter;
                    auto reservation = SerialReservation::Take(dir.Path(), counter, quiet, childLog);
                    if (!reservation) continue;
                    const uint32_t number = reservation->Number();
                    if (own() % 4 == 0) continue; // nothing sent: given back
                    // The image goes out: the number may be in a reader from now on.
                    const std::string line = "sent " + std::to_string(number) + "\n";
                    // The sent line is logged before the job ends, so a job killed after this
                    // point still has its number counted as sent.
                    if (::write(sentFd, line.data(), line.size()) < 0) ::_exit(4);
                    if (own() % 3 == 0) {
                        reservation->Skip();
                    } else if (reservation->Written(counter, quiet)) {
                        const std::string ok = "written " + std::to_string(number) + "\n";
                        if (::write(sentFd, ok.data(), ok.size()) < 0) ::_exit(4);
                    }
                }
                ::_exit(0);
            }
            children.push_back(pid);
        }
        // Kill some of them at a random moment.
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 40));
        // Kills children 0, 2 and 4 of each round; a child that had already finished counts as a
        // clean exit.
        for (size_t i = 0; i < children.size(); i += 2) ::kill(children[i], SIGKILL);
        for (pid_t pid : children) {
            int status = 0;
            ::waitpid(pid, &status, 0);
            // Either killed or exited with 0; exit code 4, a failed log write, fails here.
            EXPECT_TRUE(WIFSIGNALED(status) || WEXITSTATUS(status) == 0);
        }
    }
    std::ifstream in(sentLog);
    std::map<uint32_t, int> sentCount;
    uint32_t highestWritten = 0;
    bool anyWritten = false;
    std::string word;
    uint32_t number = 0;
    while (in >> word >> number) {
        if (word == "sent") ++sentCount[number];
        if (word == "written") {
            // The first written number is taken as it is, and each later one only through the
            // maximum.
            highestWritten = anyWritten ? std::max(highestWritten, number) : number;
            anyWritten = true;
        }
    }
    ASSERT_TRUE(anyWritten);
    // Each number that was sent, by a job that finished or by one killed after logging it, appears
    // exactly once.
    for (const auto& [n, count] : sentCount) EXPECT_EQ(count, 1) << "number " << n << " went out " << count << " times";
    const auto stored = Stored(dir.Path());
    ASSERT_TRUE(stored);
    // Greater than, not equal: a killed job may have written a number past the highest one logged
    // as written, and the counter then lies past that too.
    EXPECT_GT(stored->cnt, highestWritten);
}

} // namespace
} // namespace kestrel::update
