#include "cli/HistoryText.h"

namespace kestrel::cli {
namespace {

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
    if (rows.empty()) return "No job in the history yet.\n";
    std::string text;
    for (const auto& r : rows) {
        text += "#" + std::to_string(r.id) + " " + r.time + " " + r.job + " " + r.result + "  reader " +
                (r.serial.empty() ? std::string("(none)") : r.serial) + " on " + r.os + " " + r.transport + " (" +
                r.platform + ", " + r.host + ")\n";
        text += "    image " + (r.imageName.empty() ? std::string("(none)") : r.imageName);
        if (r.imageLength) text += ", " + std::to_string(*r.imageLength) + " bytes";
        if (!r.imageSha256.empty()) text += ", sha256 " + r.imageSha256;
        if (!r.serialWritten.empty()) text += "; serial number " + r.serialWritten;
        text += "\n";
        for (const auto& box : r.boxes) text += "    box: " + box + "\n";
    }
    return text;
}

std::string HistoryCsv(const std::vector<app::JobRecord>& rows) {
    std::string text;
    auto line = [&](const std::vector<std::string>& fields) {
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
    event["id"] = r.id;
    event["imageLength"] = r.imageLength ? nlohmann::ordered_json(*r.imageLength) : nlohmann::ordered_json(nullptr);
    event["boxes"] = r.boxes;
    return event;
}

} // namespace kestrel::cli
