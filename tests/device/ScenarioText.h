#pragma once
#include <nlohmann/json.hpp>
#include <string>

#include "tests/support/EmulatedSession.h"
#include "tests/support/NothingLeftOpen.h"

namespace kestrel::device {

using testing::EmulatedSession;
using testing::Identity;
using testing::ExpectNothingLeftOpen;
using testing::Line;

// One reader's scenario entry: its slots (one drive letter each), its serial and any further
// fields, as JSON text.
inline std::string Reader(const std::string& slots, const std::string& serial, const std::string& extra = "") {
    std::string s = R"({"slots": [)";
    for (size_t i = 0; i < slots.size(); ++i) s += std::string(i ? "," : "") + "\"" + slots[i] + "\"";
    s += R"(], "serial": ")" + serial + "\"";
    if (!extra.empty()) s += "," + extra;
    return s + "}";
}

// A machine's scenario with these readers (comma-separated Reader texts), disks and machine fields.
inline nlohmann::json Scenario(const std::string& readers, const std::string& disks = R"(["C"])",
                               const std::string& machine = R"("os": "winxp")") {
    return nlohmann::json::parse("{" + machine + R"(, "disks": )" + disks + R"(, "readers": [)" + readers + "]}");
}

} // namespace kestrel::device
