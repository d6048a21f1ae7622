/*
 * Tests that each window job run with a history attached writes one row to a database file in the
 * test directory. The fixture attaches a JobHistory together with a failure callback and reads the
 * rows back through a fresh JobHistory, so the tests go through the same file the window wrote.
 * The tests also cover a first-version schema, which is read as it is and upgraded on the next
 * write. Other cases cover a file that is not a database, two processes appending at once, and a
 * path that does not exist.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include <sqlite3.h>

#include "app/JobHistory.h"
#include "platform/Sha256.h"
#include "tests/app/WindowFixture.h"

namespace kestrel::testing {
namespace {

class History : public WindowFixture {
protected:
    // Collects each message the history passes to its failure callback; the tests expect none when
    // writes succeed and exactly one when the file cannot be used.
    std::vector<std::string> failures;
    std::filesystem::path File() const { return dir.Path() / "kestrel-history.db"; }
    // The history is attached only after StartReady returns, so only jobs run after this call
    // leave rows.
    void StartRecording(const nlohmann::json& scenario) {
        StartReady(scenario);
        session->history = app::HistorySettings{app::JobHistory(File()), "emulated",
                                                [this](std::string_view f) { failures.emplace_back(f); }};
    }
    // Each call opens its own JobHistory on the file; on a read error it fails the test with the
    // message and returns an empty list, so the caller's size assertion fails instead of indexing
    // a missing row.
    std::vector<app::JobRecord> Rows() {
        std::string error;
        auto rows = app::JobHistory(File()).ReadAll(error);
        EXPECT_TRUE(rows) << error;
        return rows.value_or(std::vector<app::JobRecord>{});
    }
};

TEST_F(History, EveryJobLeavesItsRow) {
    StartRecording(Machine("winxp", Readers(1)));
    window->OnIspEna();
    window->OnIsp();                                   // programs
    const std::string firstReport = ui.report;
    const std::vector<uint8_t> foreign = {0x09, 0x77, 1, 2, 3};
    dir.WriteBytes("FW.BIN", foreign);                 // a kind no reader takes
    window->OnIsp();                                   // refused by the image check
    window->OnVerify();                                // the reader holds another image
    window->OnIspMsFw();
    window->OnIsp();                                   // refused before any job: no row

    const auto rows = Rows();
    // Three rows: the successful program, the program refused by the image check and the failed
    // verify; the final OnIsp is refused before any job starts.
    ASSERT_EQ(rows.size(), 3u);
    for (const auto& r : rows) {
        EXPECT_EQ(r.serial, "000000000001");
        EXPECT_EQ(r.os, "WinXP");
        EXPECT_EQ(r.transport, "NtPassThrough");
        EXPECT_EQ(r.platform, "emulated");
        EXPECT_EQ(r.vendorId, "1234");
        EXPECT_EQ(r.hardwareRevision, "611843");
        EXPECT_EQ(r.imageName, "FW.BIN");
        // The time field is a fixed-width 20-character timestamp.
        EXPECT_EQ(r.time.size(), 20u) << r.time;
    }
    EXPECT_EQ(rows[0].job, "program");
    EXPECT_EQ(rows[0].result, "success");
    // 8192 is the image length the fixture wrote, while the refused foreign file gives 5, one per
    // byte of `foreign`.
    EXPECT_EQ(rows[0].imageLength, 8192);
    EXPECT_EQ(rows[0].serialWritten.size(), 12u);
    // The serial stored in the row is the one the job's report printed.
    EXPECT_NE(firstReport.find("SERIAL NUMBER: " + rows[0].serialWritten), std::string::npos) << firstReport;
    EXPECT_TRUE(rows[0].boxes.empty());
    EXPECT_EQ(rows[1].job, "program");
    EXPECT_EQ(rows[1].result, "failure");
    EXPECT_EQ(rows[1].imageLength, 5);
    // For a job refused before anything was sent, the digest is of the five bytes the job read
    // from the file.
    EXPECT_EQ(rows[1].imageSha256, platform::Sha256Hex(foreign.data(), foreign.size()));
    ASSERT_FALSE(ui.boxes.empty());
    EXPECT_EQ(rows[1].boxes, std::vector<std::string>{ui.boxes[0].text}) << "the box of the refusal";
    EXPECT_EQ(rows[2].job, "verify");
    EXPECT_EQ(rows[2].result, "failure");
    EXPECT_EQ(rows[2].serialWritten, "");
    EXPECT_TRUE(failures.empty());
    // Row ids grow in the order the rows were appended.
    EXPECT_LT(rows[0].id, rows[1].id);
}

// The digest is of the image as the job personalised and sent it (what the reader now holds), not of
// the file, which may be replaced by the time the row is written; the serial number of a job
// refused before its loader started is none, since nothing reached the reader.
TEST_F(History, TheRowTellsWhatTheReaderReceived) {
    StartRecording(Machine("winxp", Readers(1)));
    window->OnIspEna();
    window->OnIsp();
    ASSERT_TRUE(Window().lastJobSucceeded);
    // The flash is read after the first job and before FW.BIN is overwritten, so its first 8192
    // bytes are the personalised image that was sent.
    const auto& flash = platform->GetMachine().Readers()[0].Flash();
    const std::vector<uint8_t> foreign = {0x09, 0x77, 1, 2, 3};
    dir.WriteBytes("FW.BIN", foreign);
    window->OnIsp(); // refused by the image check, before the loader
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 2u);
    // Compared against the reader's flash rather than FW.BIN, because the file on disk has been
    // replaced by now.
    EXPECT_EQ(rows[0].imageSha256, platform::Sha256Hex(flash.data(), 8192));
    EXPECT_EQ(rows[1].result, "failure");
    EXPECT_EQ(rows[1].serialWritten, "") << "nothing was sent";
}

// A history of the first version (no bench columns) is read as it is, and given the columns, with
// its rows kept, when the next row is written.
TEST_F(History, AFirstVersionHistoryIsReadAndThenGrowsTheBenchColumns) {
    {
        // The first-version table is built directly through sqlite, with user_version 1, before
        // any JobHistory touches the file.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(File().c_str(), &db), SQLITE_OK);
        const char* v1 = R"(
CREATE TABLE jobs (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    time TEXT NOT NULL, host TEXT NOT NULL, platform TEXT NOT NULL, os TEXT NOT NULL, transport TEXT NOT NULL,
    vendor_id TEXT NOT NULL, product_id TEXT NOT NULL, manufacturer TEXT NOT NULL, product TEXT NOT NULL,
    serial TEXT NOT NULL, inquiry_vendor TEXT NOT NULL, inquiry_product TEXT NOT NULL,
    inquiry_revision TEXT NOT NULL, hardware_revision TEXT NOT NULL, firmware_version TEXT NOT NULL,
    job TEXT NOT NULL, image_name TEXT NOT NULL, image_length INTEGER, image_sha256 TEXT NOT NULL,
    serial_written TEXT NOT NULL, result TEXT NOT NULL, boxes TEXT NOT NULL);
INSERT INTO jobs VALUES (NULL, '2026-01-01T00:00:00Z', 'old', 'native', 'Linux', 'NtPassThrough', '1234', '5678',
    'Generic', 'Card Reader', '000000000001', '', 'USB Reader', '01.A', '611843', '0102030406150101', 'program',
    'FW.BIN', 8192, '', '0AA1A1120000', 'success', '[]');
PRAGMA user_version=1;)";
        ASSERT_EQ(sqlite3_exec(db, v1, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    // Reading leaves the schema alone; the socket column that the old table lacks reads as an
    // empty string.
    auto rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].serialWritten, "0AA1A1120000");
    EXPECT_EQ(rows[0].socket, "");
    app::JobRecord bench;
    bench.job = "program";
    bench.result = "success";
    bench.socket = "E:";
    bench.runId = "20260101T000000Z-1";
    // Append returns no value on success, and this write is what adds the bench columns.
    EXPECT_EQ(app::JobHistory(File()).Append(bench), std::nullopt);
    rows = Rows();
    ASSERT_EQ(rows.size(), 2u);
    // The old row survives the upgrade with its values intact.
    EXPECT_EQ(rows[0].host, "old");
    EXPECT_EQ(rows[1].socket, "E:");
    EXPECT_EQ(rows[1].runId, "20260101T000000Z-1");
}

TEST_F(History, AFileThatIsNoHistoryIsReportedAndTheJobStillRuns) {
    StartRecording(Machine("winxp", Readers(1)));
    // Plain text in place of a database, written after the history was attached.
    dir.Write("kestrel-history.db", "this is the operator's shopping list, not a database\n");
    window->OnIspEna();
    window->OnIsp();
    EXPECT_TRUE(Window().lastJobSucceeded);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("kestrel-history.db"), std::string::npos) << failures[0];
    // The file is left byte for byte as it was; the history does not overwrite it.
    EXPECT_EQ(dir.Read("kestrel-history.db"), "this is the operator's shopping list, not a database\n");
    std::string error;
    // ReadAll returns no rows and sets a non-empty error rather than treating the file as an empty
    // history.
    EXPECT_FALSE(app::JobHistory(File()).ReadAll(error));
    EXPECT_FALSE(error.empty());
}

// Two forked processes each append 60 rows through their own JobHistory; a child exits with 1 on
// the first failed Append, and _exit skips the parent's inherited exit handlers.
TEST(HistoryFile, TwoWritersAtOnceLoseNoRow) {
    TempDir dir;
    const auto file = dir.Path() / "kestrel-history.db";
    constexpr int RowsEach = 60;
    std::vector<pid_t> children;
    for (int writer = 0; writer < 2; ++writer) {
        const pid_t child = fork();
        if (child == 0) {
            const app::JobHistory history(file);
            for (int i = 0; i < RowsEach; ++i) {
                app::JobRecord r;
                r.job = "program";
                r.serial = std::to_string(writer) + ":" + std::to_string(i);
                if (history.Append(r)) _exit(1);
            }
            _exit(0);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer could not write";
    }
    std::string error;
    const auto rows = app::JobHistory(file).ReadAll(error);
    ASSERT_TRUE(rows) << error;
    std::set<std::string> serials;
    for (const auto& r : *rows) serials.insert(r.serial);
    // Each serial is "writer:index", so 120 distinct serials show that no row was lost or doubled.
    EXPECT_EQ(rows->size(), 2u * RowsEach);
    EXPECT_EQ(serials.size(), 2u * RowsEach) << *serials.begin() << " " << *serials.rbegin() << " " << (*rows)[0].serial << "/" << (*rows)[0].job << "/" << (*rows)[0].imageName;
}

TEST(HistoryFile, AMissingFileIsAnEmptyHistory) {
    TempDir dir;
    std::string error;
    const auto rows = app::JobHistory(dir.Path() / "none.db").ReadAll(error);
    ASSERT_TRUE(rows) << error;
    EXPECT_TRUE(rows->empty());
    // A missing file reads as an empty history and is not created.
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "none.db")) << "reading makes no file";
}

} // namespace
} // namespace kestrel::testing
