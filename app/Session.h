#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>

#include "app/BoxTap.h"
#include "app/JobHistory.h"
#include "device/DeviceState.h"
#include "device/Transports.h"
#include "info/UpdateData.h"
#include "platform/Platform.h"
#include "ui/Ui.h"
#include "ui/UpdateLog.h"
#include "update/UpdateState.h"

namespace kestrel::app {

// The main window's own switches.
struct WindowState {
    uint32_t ispEnabled = 0;
    uint32_t msFirmwareSelected = 0;
    uint8_t openStatus = 0;
    // Set by the firmware buttons: true only when the job they started ran and succeeded.
    bool lastJobSucceeded = false;
};

// Everything one run of the program keeps, created by main (one per test).
struct Session {
    Session(platform::Platform& host, ui::Ui& frontEnd, std::filesystem::path folder)
        : platform(host), tap(frontEnd), ui(tap), workDir(std::move(folder)),
          transports(device::DeviceContext{platform, ui, log, device}) {}
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    platform::Platform& platform;
    BoxTap tap;  // the front end's Ui, with the boxes of a job noted for the history
    ui::Ui& ui;  // the tap
    std::filesystem::path workDir; // DEVICE.TXT, SERIAL.TXT and the images live here
    std::optional<HistorySettings> history; // none: jobs are not recorded
    ui::UpdateLog log;
    device::DeviceState device;
    info::UpdateData updateData;
    update::UpdateState update;
    WindowState window;
    device::Transports transports;
};

} // namespace kestrel::app
