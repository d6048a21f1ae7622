/*
 * Builds an emulated machine from scenario JSON text and puts the device layer on top of it for
 * device tests. The recording UI, update log, device state and platform are handed to Transports
 * through one DeviceContext. Reader and Scenario put that JSON text together from slot letters,
 * serials and extra fields.
 */
#pragma once
#include <array>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>

#include "device/Discovery.h"
#include "device/Transports.h"
#include "emulator/EmulatedPlatform.h"
#include "emulator/Scenario.h"
#include "tests/support/RecordingUi.h"
#include "tests/support/Identity.h"

namespace kestrel::device {

using testing::Identity;

// A machine from scenario JSON with the device layer on top of it, as the program builds it.
struct Machine {
    // The scenario is parsed against the current directory. The OS kind is set on state only after
    // transports has been built. Only identity a carries an inquiry text.
    explicit Machine(const std::string& scenarioJson, OsKind os = OsKind::WinXP)
        : platform(emulator::ParseScenario(nlohmann::json::parse(scenarioJson), ".")),
          transports(DeviceContext{platform, ui, log, state}) {
        state.osKind = os;
        identities.a = Identity("        USB Reader      01.A");
        identities.b = Identity("");
        platform.SetTrace(&trace);
    }
    DiscoveryResult Discover() { return DiscoverDevices(transports, identities); }
    // Takes the first slotCount drive letters of the record, so record must index an existing
    // record.
    std::string Letters(int record) const {
        const auto& r = state.table.records[record];
        return std::string(r.driveLetters.begin(), r.driveLetters.begin() + r.slotCount);
    }
    std::string Serial(int record) const {
        const auto& s = state.table.records[record].stringSerial;
        return std::string(s.begin(), s.end());
    }

    testing::RecordingUi ui;
    ui::UpdateLog log;
    DeviceState state;
    emulator::EmulatedPlatform platform;
    // Declared after ui, log, state and platform, so all four exist when the constructor hands
    // them to transports; moving this field above them would pass unbuilt members.
    Transports transports;
    InquiryIdentities identities;
    std::ostringstream trace;
};

// Reader("EF", "000000000001") gives {"slots": ["E","F"], "serial": "000000000001"}; extra is
// pasted in after a comma, so it must be complete JSON members.
inline std::string Reader(const std::string& slots, const std::string& serial, const std::string& extra = "") {
    std::string s = R"({"slots": [)";
    for (size_t i = 0; i < slots.size(); ++i) s += std::string(i ? "," : "") + "\"" + slots[i] + "\"";
    s += R"(], "serial": ")" + serial + "\"";
    if (!extra.empty()) s += "," + extra;
    return s + "}";
}

// machine comes first and is followed by a comma, so it must hold at least one member or the text
// is not valid JSON.
inline std::string Scenario(const std::string& readers, const std::string& disks = R"(["C"])",
                     const std::string& machine = R"("os": "winxp")") {
    return "{" + machine + R"(, "disks": )" + disks + R"(, "readers": [)" + readers + "]}";
}

} // namespace kestrel::device
