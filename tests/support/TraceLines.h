#pragma once
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace kestrel::testing {

// One JSON object per line, as the trace and the --json output write them.
inline std::vector<nlohmann::json> JsonLines(const std::string& text) {
    std::vector<nlohmann::json> out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) out.push_back(nlohmann::json::parse(line));
    return out;
}

// The pass-through requests of a trace whose CDB (lower-case hex) starts with cdbPrefix.
inline std::vector<nlohmann::json> PassThroughRequests(const std::string& trace, const std::string& cdbPrefix) {
    std::vector<nlohmann::json> out;
    for (auto& j : JsonLines(trace)) {
        if (j.value("via", "") == "passthrough" && j["cdb"].get<std::string>().rfind(cdbPrefix, 0) == 0)
            out.push_back(std::move(j));
    }
    return out;
}

} // namespace kestrel::testing
