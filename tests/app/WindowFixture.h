#pragma once
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/MainWindow.h"
#include "app/Session.h"
#include "emulator/EmulatedPlatform.h"
#include "emulator/Scenario.h"
#include "tests/support/RecordingUi.h"
#include "tests/support/TempDir.h"

namespace kestrel::testing {

// One reader of a scenario: its serial tells readers apart, its slots are its drive letters.
inline nlohmann::json Reader(const std::string& serial, std::vector<std::string> slots,
                             const std::string& hardwareRevision = "611843") {
    return {{"serial", serial}, {"slots", slots}, {"hardwareRevision", hardwareRevision}};
}

// A machine of the given OS with the given readers and installed drivers.
inline nlohmann::json Machine(const std::string& os, std::vector<nlohmann::json> readers,
                              std::vector<std::string> drivers = {}) {
    return {{"os", os}, {"date", "2026-03-16"}, {"drivers", drivers}, {"disks", {"C"}}, {"readers", readers}};
}

// n readers on consecutive drive letters from E on, serials 1 to n.
inline std::vector<nlohmann::json> Readers(int n, const std::string& hardwareRevision = "611843") {
    std::vector<nlohmann::json> readers;
    for (int i = 0; i < n; ++i) {
        char serial[13];
        std::snprintf(serial, sizeof serial, "%012d", i + 1);
        readers.push_back(Reader(serial, {std::string(1, static_cast<char>('E' + i))}, hardwareRevision));
    }
    return readers;
}

// DEVICE.TXT that names the image and lets discovery recognise the emulated readers.
inline constexpr const char* DeviceTxt =
    "ISP_ROMCODE = \"FW.BIN\";\n"
    "FA_Inquiry_Product = \"USB Reader\";\n";

// An image the HV1 and HV2 readers accept (marker 0xFE, type 2), with its string address file and
// SERIAL.TXT, so that a programming run can go all the way.
inline void WriteOperatorFiles(const TempDir& dir) {
    dir.Write("DEVICE.TXT", DeviceTxt);
    std::vector<uint8_t> image(8192, 0x00);
    image[0] = 0x02;
    image[1] = 0xFE;
    for (size_t i = 2; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7);
    dir.WriteBytes("FW.BIN", image);
    // base 0x1000, index 0, stride 0x40
    dir.WriteBytes("FW.adr", {0x00, 0x10, 0, 0, 0, 0, 0, 0, 0x40, 0, 0, 0});
    dir.Write("SERIAL.TXT", "0x0A 0x01 0x0000 ");
}

// The window on an emulated machine, with a recording Ui and a working directory of its own.
class WindowFixture : public ::testing::Test {
protected:
    void Start(const nlohmann::json& scenario) {
        window.reset();
        session.reset();
        platform.reset();
        platform = std::make_unique<emulator::EmulatedPlatform>(emulator::ParseScenario(scenario, dir.Path()));
        session = std::make_unique<app::Session>(*platform, ui, dir.Path());
        window = std::make_unique<app::MainWindow>(*session);
        started = window->OnInit();
    }
    // Starts with the operator files in place and forgets the start-up's boxes.
    void StartReady(const nlohmann::json& scenario) {
        WriteOperatorFiles(dir);
        Start(scenario);
        ui.boxes.clear();
    }

    device::DeviceState& Device() { return session->device; }
    app::WindowState& Window() { return session->window; }
    const update::IspCounters& Counters() { return session->update.counters; }

    TempDir dir;
    RecordingUi ui;
    std::unique_ptr<emulator::EmulatedPlatform> platform;
    std::unique_ptr<app::Session> session;
    std::unique_ptr<app::MainWindow> window;
    bool started = false;
};

inline bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

inline bool StartsWith(const std::string& text, const std::string& head) { return text.rfind(head, 0) == 0; }

} // namespace kestrel::testing
