/*
 * Renders job history rows three ways: as console text, as a CSV table and as one JSON event per
 * row. The CSV and JSON forms both take their column names and values from app::HistoryColumns and
 * app::HistoryValues, so they share one column order. The text form reads the row's fields
 * directly and takes its fixed words from texts.
 */
#include "cli/HistoryText.h"

#include "cli/Texts.h"

namespace kestrel::cli {
namespace {

// A field is quoted only when it holds a comma, a double quote, CR or LF. Inner quotes are
// doubled, so the value 5" becomes "5""".
std::string CsvField(const std::string& value) {
    if (value.find_first_of(",\"\r\n") == std::string::npos) return value;
    std::string quoted = "\"";
    for (char c : value) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

} // namespace

std::string HistoryText(const std::vector<app::JobRecord>& rows) {
    // An empty history prints one fixed line rather than an empty string.
    if (rows.empty()) return texts::NoJobYet;
    std::string text;
    for (const auto& r : rows) {
        text += texts::JobNumberPrefix + std::to_string(r.id) + " " + r.time + " " + r.job + " " + r.result +
                texts::ReaderPrefix + (r.serial.empty() ? std::string(texts::NoneText) : r.serial) + texts::OnPrefix +
                r.os + " " + r.transport + texts::WherePrefix + r.platform + ", " + r.host + texts::WhereSuffix;
        text += texts::ImagePrefix + (r.imageName.empty() ? std::string(texts::NoneText) : r.imageName);
        // The length part appears whenever the row has a length, so a length of 0 still prints as
        // "0 bytes".
        if (r.imageLength) text += ", " + std::to_string(*r.imageLength) + texts::ImageLengthSuffix;
        if (!r.imageSha256.empty()) text += texts::Sha256Prefix + r.imageSha256;
        if (!r.serialWritten.empty()) text += texts::SerialNumberPrefix + r.serialWritten;
        text += "\n";
        for (const auto& box : r.boxes) text += texts::BoxPrefix + box + "\n";
    }
    return text;
}

std::string HistoryCsv(const std::vector<app::JobRecord>& rows) {
    std::string text;
    auto line = [&](const std::vector<std::string>& fields) {
        // Fields are joined with commas, and every line, the header included, ends in CR LF.
        for (size_t i = 0; i < fields.size(); ++i) text += (i ? "," : "") + CsvField(fields[i]);
        text += "\r\n";
    };
    line(app::HistoryColumns());
    for (const auto& r : rows) line(app::HistoryValues(r));
    return text;
}

nlohmann::ordered_json HistoryEvent(const app::JobRecord& r) {
    nlohmann::ordered_json event{{"event", "history"}};
    const auto& columns = app::HistoryColumns();
    const auto values = app::HistoryValues(r);
    for (size_t i = 0; i < columns.size(); ++i) event[columns[i]] = values[i];
    // These keys are written after the columns, so they replace any column of the same name: id as
    // a number, imageLength as a number or null, and boxes as a list.
    event["id"] = r.id;
    event["imageLength"] = r.imageLength ? nlohmann::ordered_json(*r.imageLength) : nlohmann::ordered_json(nullptr);
    event["boxes"] = r.boxes;
    return event;
}

} // namespace kestrel::cli
