/*
 * Keeps the job history in an SQLite file that each call opens anew and closes on return. Every
 * public call takes one three-second deadline that bounds all its lock waits together. Open makes
 * or upgrades the schema only when writing, inside a write transaction, and accepts only a known
 * version. Append binds a record's fields and inserts them as one committed row; ReadAll and
 * SerialWrittenBySuccess open the file read-only. HistoryColumns and HistoryValues give a record
 * as flat texts in one order.
 */
#include "app/JobHistory.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>

#include "app/Texts.h"

namespace kestrel::app {
namespace {

// 1: the first rows; 2: the bench's socket and run id (rows of version 1 read them as empty).
constexpr int SchemaVersion = 2;
// How long one job's row may wait, in all, for another program that holds the file: a history locked
// for longer must not hold up the line (the row is then reported as not written).
constexpr std::chrono::milliseconds BusyWait{3000};
using Deadline = std::chrono::steady_clock::time_point;

// Taken once per public call, so opening, beginning, inserting and committing all share the same
// three seconds.
Deadline DeadlineFromNow() { return std::chrono::steady_clock::now() + BusyWait; }

// SQLite's own wait for a lock, cut to what is left before the deadline.
void WaitAtMostUntil(sqlite3* db, Deadline deadline) {
    // Past the deadline the remainder is zero or negative; it is raised to 1 ms because SQLite
    // turns its busy handler off for a timeout of zero or less. With 2.5 s gone, 500 ms remain.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    sqlite3_busy_timeout(db, static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 1)));
}

// ReadAll reads SELECT * by position, so the column order here is the order it reads; socket and
// run_id come last, where AddBenchColumns also puts them.
constexpr const char* CreateSchema = R"(
CREATE TABLE IF NOT EXISTS jobs (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    time TEXT NOT NULL, host TEXT NOT NULL, platform TEXT NOT NULL, os TEXT NOT NULL, transport TEXT NOT NULL,
    vendor_id TEXT NOT NULL, product_id TEXT NOT NULL, manufacturer TEXT NOT NULL, product TEXT NOT NULL,
    serial TEXT NOT NULL, inquiry_vendor TEXT NOT NULL, inquiry_product TEXT NOT NULL,
    inquiry_revision TEXT NOT NULL, hardware_revision TEXT NOT NULL, firmware_version TEXT NOT NULL,
    job TEXT NOT NULL, image_name TEXT NOT NULL, image_length INTEGER, image_sha256 TEXT NOT NULL,
    serial_written TEXT NOT NULL, result TEXT NOT NULL, boxes TEXT NOT NULL,
    socket TEXT NOT NULL DEFAULT '', run_id TEXT NOT NULL DEFAULT '');
)";
constexpr const char* AddBenchColumns =
    "ALTER TABLE jobs ADD COLUMN socket TEXT NOT NULL DEFAULT '';"
    "ALTER TABLE jobs ADD COLUMN run_id TEXT NOT NULL DEFAULT '';";

// The deleters close the file and finalize statements on every return; a Statement declared after
// its Database is finalized before the file closes.
struct CloseDatabase {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using Database = std::unique_ptr<sqlite3, CloseDatabase>;
struct FinishStatement {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, FinishStatement>;

// Without a handle there is no SQLite message, so a fixed text takes its place.
std::string Reason(sqlite3* db, const std::filesystem::path& file) {
    return texts::HistoryReasonPrefix + file.string() + texts::HistoryReasonMiddle +
           (db ? sqlite3_errmsg(db) : texts::HistoryNotOpened);
}

// No retry: used where the write lock is already held, and for ROLLBACK.
bool Run(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// A statement that takes a lock: another program working on the file may hold it a moment, and
// some lock changes are refused at once instead of waited for, so it is tried again until the
// deadline (SQLite's own wait included).
bool RunWaiting(sqlite3* db, const char* sql, Deadline deadline) {
    for (;;) {
        WaitAtMostUntil(db, deadline);
        const int result = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
        if (result == SQLITE_OK) return true;
        // The mask keeps the primary code of an extended one, so every kind of busy or locked
        // result is retried; any other error ends at once.
        if ((result & 0xFF) != SQLITE_BUSY && (result & 0xFF) != SQLITE_LOCKED) return false;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        sqlite3_sleep(10);
    }
}

int UserVersion(sqlite3* db) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &raw, nullptr) != SQLITE_OK) return -1;
    Statement statement(raw);
    return sqlite3_step(statement.get()) == SQLITE_ROW ? sqlite3_column_int(statement.get(), 0) : -1;
}

// Opens the file, makes its schema when it is new, and refuses a file of another kind or version.
Database Open(const std::filesystem::path& file, bool create, std::string& error, Deadline deadline) {
    sqlite3* raw = nullptr;
    // Read-only opening never creates a missing file and never changes the schema.
    const int flags = create ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY;
    const int opened = sqlite3_open_v2(file.c_str(), &raw, flags, nullptr);
    Database db(raw);
    if (opened != SQLITE_OK) {
        error = Reason(db.get(), file);
        return nullptr;
    }
    WaitAtMostUntil(db.get(), deadline);
    if (create) {
        // Write-ahead logging first, then the schema in a write transaction of its own, so that two
        // programs making a new history at once make it once.
        if (!RunWaiting(db.get(), "PRAGMA journal_mode=WAL", deadline) ||
            !RunWaiting(db.get(), "BEGIN IMMEDIATE", deadline)) {
            error = Reason(db.get(), file);
            return nullptr;
        }
        const int found = UserVersion(db.get());
        // 0 makes the whole schema, 1 adds the two bench columns, and any other value changes
        // nothing here and is judged after the commit.
        const char* change = found == 0 ? CreateSchema : found == 1 ? AddBenchColumns : nullptr;
        if (change != nullptr &&
            (!Run(db.get(), change) ||
             !Run(db.get(), ("PRAGMA user_version=" + std::to_string(SchemaVersion)).c_str()))) {
            // The reason is taken before ROLLBACK so it reports the failed statement, not the
            // rollback.
            error = Reason(db.get(), file);
            Run(db.get(), "ROLLBACK");
            return nullptr;
        }
        if (!RunWaiting(db.get(), "COMMIT", deadline)) {
            error = Reason(db.get(), file);
            Run(db.get(), "ROLLBACK");
            return nullptr;
        }
    }
    // Read again after the commit, and read for the first time when only reading.
    const int version = UserVersion(db.get());
    // A history of the first version is read as it is (no bench columns), and given them when written.
    if (version != SchemaVersion && !(version == 1 && !create)) {
        error = version < 0 ? Reason(db.get(), file)
                            : texts::HistoryReasonPrefix + file.string() + texts::HistoryForeignMiddle +
                                  std::to_string(version) + texts::HistoryForeignSuffix;
        return nullptr;
    }
    return db;
}

} // namespace

// Same order as HistoryValues and as the table, with the id first although the insert leaves it to
// SQLite.
const std::vector<std::string>& HistoryColumns() {
    static const std::vector<std::string> columns = {
        "id",         "time",        "host",         "platform",     "os",          "transport",      "vendorId",
        "productId",  "manufacturer", "product",     "serial",       "inquiryVendor", "inquiryProduct",
        "inquiryRevision", "hardwareRevision", "firmwareVersion", "job", "imageName", "imageLength",
        "imageSha256", "serialWritten", "result",    "boxes", "socket", "runId"};
    return columns;
}

std::vector<std::string> HistoryValues(const JobRecord& r) {
    return {std::to_string(r.id), r.time, r.host, r.platform, r.os, r.transport, r.vendorId, r.productId,
            r.manufacturer, r.product, r.serial, r.inquiryVendor, r.inquiryProduct, r.inquiryRevision,
            r.hardwareRevision, r.firmwareVersion, r.job, r.imageName,
            r.imageLength ? std::to_string(*r.imageLength) : std::string(), r.imageSha256, r.serialWritten,
            r.result, nlohmann::json(r.boxes).dump(), r.socket, r.runId};
}

std::optional<std::string> JobHistory::Append(const JobRecord& r) const {
    std::string error;
    const Deadline deadline = DeadlineFromNow();
    Database db = Open(file_, true, error, deadline);
    if (!db) return error;
    sqlite3_stmt* raw = nullptr;
    const char* insert =
        "INSERT INTO jobs (time, host, platform, os, transport, vendor_id, product_id, manufacturer, product, serial, "
        "inquiry_vendor, inquiry_product, inquiry_revision, hardware_revision, firmware_version, job, image_name, "
        "image_length, image_sha256, serial_written, result, boxes, socket, run_id) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
    if (sqlite3_prepare_v2(db.get(), insert, -1, &raw, nullptr) != SQLITE_OK) return Reason(db.get(), file_);
    Statement statement(raw);
    // SQLite parameters count from 1; 17 texts, the length and 6 more texts fill the 24
    // placeholders in the insert's order.
    int at = 1;
    auto text = [&](const std::string& value) {
        // SQLITE_TRANSIENT makes SQLite copy the text, which the JSON text bound below needs,
        // since it is a temporary.
        sqlite3_bind_text(statement.get(), at++, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    };
    for (const auto* value : {&r.time, &r.host, &r.platform, &r.os, &r.transport, &r.vendorId, &r.productId,
                              &r.manufacturer, &r.product, &r.serial, &r.inquiryVendor, &r.inquiryProduct,
                              &r.inquiryRevision, &r.hardwareRevision, &r.firmwareVersion, &r.job, &r.imageName})
        text(*value);
    if (r.imageLength) {
        sqlite3_bind_int64(statement.get(), at++, *r.imageLength);
    } else {
        // No length is stored as NULL, which ReadAll turns back into an absent value.
        sqlite3_bind_null(statement.get(), at++);
    }
    text(r.imageSha256);
    text(r.serialWritten);
    text(r.result);
    text(nlohmann::json(r.boxes).dump());
    text(r.socket);
    text(r.runId);
    // One row, one transaction: it is there whole or not at all.
    if (!RunWaiting(db.get(), "BEGIN IMMEDIATE", deadline)) return Reason(db.get(), file_);
    // The busy wait is cut again to what BEGIN's wait left of the deadline.
    WaitAtMostUntil(db.get(), deadline);
    if (sqlite3_step(statement.get()) != SQLITE_DONE || !RunWaiting(db.get(), "COMMIT", deadline)) {
        const std::string reason = Reason(db.get(), file_);
        Run(db.get(), "ROLLBACK");
        return reason;
    }
    return std::nullopt;
}

std::optional<std::vector<JobRecord>> JobHistory::ReadAll(std::string& error) const {
    std::error_code exists;
    // A file whose existence cannot be checked counts as missing too, giving an empty history.
    if (!std::filesystem::exists(file_, exists)) return std::vector<JobRecord>{};
    Database db = Open(file_, false, error, DeadlineFromNow());
    if (!db) return std::nullopt;
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db.get(), "SELECT * FROM jobs ORDER BY id", -1, &raw, nullptr) != SQLITE_OK) {
        error = Reason(db.get(), file_);
        return std::nullopt;
    }
    Statement statement(raw);
    std::vector<JobRecord> rows;
    int step;
    while ((step = sqlite3_step(statement.get())) == SQLITE_ROW) {
        // Columns count from 0 here, unlike the bound parameters; the id is column 0.
        int at = 0;
        auto text = [&]() -> std::string {
            const auto* value = sqlite3_column_text(statement.get(), at);
            const int size = sqlite3_column_bytes(statement.get(), at++);
            return value ? std::string(reinterpret_cast<const char*>(value), static_cast<size_t>(size)) : std::string();
        };
        JobRecord r;
        r.id = sqlite3_column_int64(statement.get(), at++);
        for (auto* field : {&r.time, &r.host, &r.platform, &r.os, &r.transport, &r.vendorId, &r.productId,
                            &r.manufacturer, &r.product, &r.serial, &r.inquiryVendor, &r.inquiryProduct,
                            &r.inquiryRevision, &r.hardwareRevision, &r.firmwareVersion, &r.job, &r.imageName})
            *field = text();
        // at moves past the length column whether or not it was NULL.
        if (sqlite3_column_type(statement.get(), at) != SQLITE_NULL) r.imageLength = sqlite3_column_int64(statement.get(), at);
        ++at;
        r.imageSha256 = text();
        r.serialWritten = text();
        r.result = text();
        // Parsed without exceptions; a text that is not a JSON array leaves the boxes empty, and a
        // non-string item is kept as its JSON text.
        const auto boxes = nlohmann::json::parse(text(), nullptr, false);
        if (boxes.is_array())
            for (const auto& box : boxes) r.boxes.push_back(box.is_string() ? box.get<std::string>() : box.dump());
        // Here at is 23: a version-2 row has 25 columns and gets the bench fields, a version-1 row
        // has 23 and leaves them empty.
        if (at + 2 <= sqlite3_column_count(statement.get())) {
            r.socket = text();
            r.runId = text();
        }
        rows.push_back(std::move(r));
    }
    // Any end other than SQLITE_DONE discards the rows already read and reports the failure.
    if (step != SQLITE_DONE) {
        error = Reason(db.get(), file_);
        return std::nullopt;
    }
    return rows;
}

std::optional<bool> JobHistory::SerialWrittenBySuccess(const std::string& serial) const {
    std::error_code exists;
    // As in ReadAll, a missing or unchecked file means no serial was written.
    if (!std::filesystem::exists(file_, exists)) return false;
    std::string error;
    Database db = Open(file_, false, error, DeadlineFromNow());
    if (!db) return std::nullopt;
    sqlite3_stmt* raw = nullptr;
    // Only rows with the job name "program" count, so a Memory Stick programming job never
    // matches.
    const char* query = "SELECT 1 FROM jobs WHERE serial_written = ? AND result = 'success' AND job = 'program' LIMIT 1";
    // A failure to prepare, such as a missing jobs table, reads as an unreadable history.
    if (sqlite3_prepare_v2(db.get(), query, -1, &raw, nullptr) != SQLITE_OK) return std::nullopt;
    Statement statement(raw);
    sqlite3_bind_text(statement.get(), 1, serial.data(), static_cast<int>(serial.size()), SQLITE_TRANSIENT);
    const int step = sqlite3_step(statement.get());
    if (step == SQLITE_ROW) return true;
    if (step == SQLITE_DONE) return false;
    return std::nullopt;
}

} // namespace kestrel::app
