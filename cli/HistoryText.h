#pragma once
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/JobHistory.h"

namespace kestrel::cli {

// The history as the history action prints it: a line or two per job, oldest first.
std::string HistoryText(const std::vector<app::JobRecord>& rows);
// As comma-separated values with a header line, quoted where a field needs it.
std::string HistoryCsv(const std::vector<app::JobRecord>& rows);
// One row as a history event (every column; the image length a number or null, the boxes a list).
nlohmann::ordered_json HistoryEvent(const app::JobRecord& row);

} // namespace kestrel::cli
