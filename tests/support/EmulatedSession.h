#pragma once
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "device/Discovery.h"
#include "device/Transports.h"
#include "emulator/EmulatedPlatform.h"
#include "emulator/Scenario.h"
#include "tests/support/EmulatedLines.h"
#include "tests/support/Identity.h"
#include "tests/support/RecordingUi.h"
#include "tests/support/TraceLines.h"

// The emulated PC the device-layer, sequence and job tests run on, built as the window builds it.
// It asserts nothing itself, so the fuzz targets use it too.

namespace kestrel::testing {

// The identities discovery compares inquiries with when DEVICE.TXT names none of its own.
inline device::InquiryIdentities DefaultIdentities() {
    device::InquiryIdentities identities;
    identities.a = Identity("        USB Reader      01.A");
    identities.b = Identity("");
    return identities;
}

// A machine from scenario JSON with the device layer on top of it: a recording Ui, the report,
// the device state with the OS class and driver choice of a line, the transports, and a trace of
// everything the machine saw from the start.
struct EmulatedSession {
    explicit EmulatedSession(const nlohmann::json& scenario, Line onLine = Line::PassThrough,
                             const std::filesystem::path& folder = ".")
        : line(onLine),
          platform(emulator::ParseScenario(scenario, folder)),
          transports(device::DeviceContext{platform, ui, log, device}) {
        ChooseLine(device, line);
        platform.SetTrace(&trace);
    }
    EmulatedSession(const EmulatedSession&) = delete;
    EmulatedSession& operator=(const EmulatedSession&) = delete;

    // The window opens a port driver before discovery and before every job; false when the
    // line's driver did not open (other lines have nothing to open).
    bool OpenPortDriver() {
        if (!IsPortDriverLine(line)) return true;
        return device::OpenTransport(transports) == device::OpenResult::Opened;
    }
    device::DiscoveryResult Discover(const device::DiscoveryOptions& options = {}) {
        return device::DiscoverDevices(transports, identities, options);
    }
    // Forgets what the trace holds so far, so that it shows only what comes next.
    void ClearTrace() { trace.str(""); }

    // The pass-through requests of the trace whose CDB (lower-case hex) starts with cdbPrefix.
    std::vector<nlohmann::json> Requests(const std::string& cdbPrefix) const {
        return PassThroughRequests(trace.str(), cdbPrefix);
    }
    // The drive letters and the serial of a record of the device table.
    std::string Letters(int record) const {
        const auto& r = device.table.records[static_cast<size_t>(record)];
        return std::string(r.driveLetters.begin(), r.driveLetters.begin() + r.slotCount);
    }
    std::string Serial(int record) const {
        const auto& s = device.table.records[static_cast<size_t>(record)].stringSerial;
        return std::string(s.begin(), s.end());
    }

    Line line;
    RecordingUi ui;
    ui::UpdateLog log;
    device::DeviceState device;
    device::InquiryIdentities identities = DefaultIdentities();
    std::ostringstream trace; // outlives the platform and the transports, which write to it to the end
    emulator::EmulatedPlatform platform;
    device::Transports transports;
};

} // namespace kestrel::testing
