#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel::app {

inline constexpr std::string_view HistoryFileName = "kestrel-history.db";

// One firmware job as the history keeps it. Texts are empty and numbers absent where they do not
// apply (no image read, no serial number written).
struct JobRecord {
    int64_t id = 0;
    std::string time;      // when the job ended, UTC, ISO 8601
    std::string host;      // the computer's name
    std::string platform;  // "native" or "emulated"
    std::string os;        // the OS class the tool runs as
    std::string transport; // how the reader was reached
    // The reader as the device table knew it before the job.
    std::string vendorId, productId, manufacturer, product, serial;
    std::string inquiryVendor, inquiryProduct, inquiryRevision;
    std::string hardwareRevision, firmwareVersion;
    std::string job; // program, verify, ms-program, ms-verify
    std::string imageName;
    std::optional<int64_t> imageLength;
    std::string imageSha256;
    std::string serialWritten;
    std::string result; // success, failure
    std::vector<std::string> boxes;
    // Jobs of the production bench: the reader's socket and the bench run (empty otherwise).
    std::string socket;
    std::string runId;
};

// The columns of a record, in order, as the CSV header and the JSON field names give them.
const std::vector<std::string>& HistoryColumns();
// The record's values in the order of HistoryColumns (boxes as one JSON array text).
std::vector<std::string> HistoryValues(const JobRecord& record);

// The history database: an SQLite file whose schema is made on first use. Each row is written in
// a transaction of its own, and the file is kept in write-ahead mode with a busy wait, so that two
// programs working in one folder never lose a row. It never holds an image.
class JobHistory {
public:
    explicit JobHistory(std::filesystem::path file) : file_(std::move(file)) {}
    const std::filesystem::path& File() const { return file_; }

    // Adds the record; a one-line reason when it could not be written.
    std::optional<std::string> Append(const JobRecord& record) const;
    // Every row, oldest first; nothing (and the reason) when the file cannot be read as a history.
    // A missing file is an empty history.
    std::optional<std::vector<JobRecord>> ReadAll(std::string& error) const;
    // Whether a programming job that succeeded wrote this serial number; nullopt when the history
    // cannot be read (a missing file is an empty history).
    std::optional<bool> SerialWrittenBySuccess(const std::string& serial) const;

private:
    std::filesystem::path file_;
};

// Where a session writes its history and how it reports a failure to write it (one line on
// standard error: the job's own result stands).
struct HistorySettings {
    JobHistory history;
    std::string platform; // "native" or "emulated"
    std::function<void(std::string_view)> reportFailure;
    // The production bench's socket and run, written into each row (empty outside a bench).
    std::string socket = {};
    std::string runId = {};
};

} // namespace kestrel::app
