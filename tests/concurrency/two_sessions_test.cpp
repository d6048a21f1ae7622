// Two sessions on two threads share one emulated PC, each with its own working directory and its
// own reader: both firmware jobs must succeed at the same time and each must leave on its reader
// exactly what it leaves when it runs alone.
#include <gtest/gtest.h>

#include <barrier>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/MainWindow.h"
#include "app/Session.h"
#include "emulator/EmulatedPlatform.h"
#include "emulator/Scenario.h"
#include "tests/support/RecordingUi.h"
#include "tests/support/TempDir.h"

namespace kestrel::testing {
namespace {

using nlohmann::json;

constexpr int Rounds = 6;

enum class Line { PassThrough, Aspi };

std::string LineName(Line line) { return line == Line::PassThrough ? "PassThrough" : "Aspi"; }

// The reader of station i: serial 00000000000(i+1) on drive letter E + i.
std::string SerialOf(int station) {
    char serial[13];
    std::snprintf(serial, sizeof serial, "%012d", station + 1);
    return serial;
}

// Windows XP (pass-through) or Windows Me (ASPI) with disk C and two HV1 readers on E and F. On
// the ASPI line each reader has a host adapter of its own: discovery reads the information block
// from target 0 of each adapter.
json TwoReaderPc(Line line) {
    json readers = json::array();
    for (int i = 0; i < 2; ++i) {
        json reader{{"serial", SerialOf(i)}, {"slots", {std::string(1, char('E' + i))}}, {"hardwareRevision", "611843"}};
        if (line == Line::Aspi) reader["aspi"] = {{"adapter", i}, {"targets", {0}}};
        readers.push_back(reader);
    }
    json pc{{"os", line == Line::PassThrough ? "winxp" : "winme"},
            {"date", "2026-03-16"},
            {"drivers", json::array()},
            {"disks", {"C"}},
            {"readers", readers}};
    if (line == Line::Aspi) pc["aspi"] = {{"adapters", 2}};
    return pc;
}

// A working directory of station i: its own DEVICE.TXT, image (a body of its own), string address
// file and SERIAL.TXT (a counter of its own), as an operator at that station would keep them.
void WriteStationFiles(const TempDir& dir, int station) {
    dir.Write("DEVICE.TXT", "ISP_ROMCODE = \"FW.BIN\";\n"
                            "FA_Inquiry_Product = \"USB Reader\";\n");
    std::vector<uint8_t> image(8192, 0x00);
    image[0] = 0x02; // type 2
    image[1] = 0xFE; // personalisable
    for (size_t i = 2; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * static_cast<size_t>(7 + 6 * station) + static_cast<size_t>(station));
    dir.WriteBytes("FW.BIN", image);
    dir.WriteBytes("FW.adr", {0x00, 0x10, 0, 0, 0, 0, 0, 0, 0x40, 0, 0, 0});
    dir.Write("SERIAL.TXT", station == 0 ? "0x0A 0x01 0x0000 " : "0x0A 0x02 0x0100 ");
}

// What one firmware button click at a station left behind.
struct Outcome {
    bool initialised = false;
    bool selected = false;
    bool succeeded = false;
    std::string report;
    std::vector<std::string> boxes;
    std::vector<uint8_t> flash; // the station's reader's main flash afterwards
};

// One station's window for one round: start-up (discovery of both readers), the choice of its own
// reader, ISP_Ena, and then, once the other station is as far, WIN9xISP.
void RunStation(emulator::EmulatedPlatform& pc, const TempDir& dir, int station, std::barrier<>* together,
                Outcome& outcome) {
    RecordingUi ui;
    {
        app::Session session(pc, ui, dir.Path());
        app::MainWindow window(session);
        outcome.initialised = window.OnInit();
        outcome.selected = window.SelectReaderBySerial(SerialOf(station)) == app::MainWindow::ReaderChoice::Selected;
        window.OnIspEna();
        ui.boxes.clear();
        if (together != nullptr) together->arrive_and_wait();
        window.OnIsp();
        outcome.succeeded = session.window.lastJobSucceeded;
        window.OnClose();
    }
    outcome.report = ui.report;
    outcome.boxes = ui.BoxTexts();
}

std::vector<uint8_t> FlashOf(emulator::EmulatedPlatform& pc, int station) {
    return pc.WithMachine([station](emulator::Machine& m) { return m.Readers()[static_cast<size_t>(station)].Flash(); });
}

struct AloneRun {
    std::vector<Outcome> rounds;
    std::string serialTxt; // SERIAL.TXT after the last round
};

class TwoSessions : public ::testing::TestWithParam<Line> {
protected:
    // Each station alone, round after round, on a PC of its own: what the shared PC must match.
    AloneRun Alone(int station) {
        TempDir dir;
        WriteStationFiles(dir, station);
        emulator::EmulatedPlatform pc(emulator::ParseScenario(TwoReaderPc(GetParam()), dir.Path()));
        pc.SetConsoleSink([](std::string_view) {});
        AloneRun run{std::vector<Outcome>(Rounds), {}};
        for (auto& outcome : run.rounds) {
            RunStation(pc, dir, station, nullptr, outcome);
            outcome.flash = FlashOf(pc, station);
            pc.Replug();
        }
        run.serialTxt = dir.Read("SERIAL.TXT");
        return run;
    }
};

TEST_P(TwoSessions, ProgramTwoReadersAtOnce) {
    const AloneRun alone[2] = {Alone(0), Alone(1)};
    const std::vector<uint8_t> erased(emulator::MainFlashSize, 0xFF);
    for (const auto& run : alone) {
        for (const auto& outcome : run.rounds) {
            ASSERT_TRUE(outcome.selected);
            ASSERT_TRUE(outcome.succeeded) << outcome.report;
            ASSERT_NE(outcome.flash, erased);
        }
    }
    // The two stations personalise different images, and every round with another serial number.
    ASSERT_NE(alone[0].rounds[0].flash, alone[1].rounds[0].flash);
    ASSERT_NE(alone[0].rounds[0].flash, alone[0].rounds[1].flash);

    TempDir dirs[2];
    for (int i = 0; i < 2; ++i) WriteStationFiles(dirs[i], i);
    emulator::EmulatedPlatform pc(emulator::ParseScenario(TwoReaderPc(GetParam()), dirs[0].Path()));
    pc.SetConsoleSink([](std::string_view) {});

    for (int round = 0; round < Rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::barrier together(2);
        Outcome outcome[2];
        std::thread stations[2];
        for (int i = 0; i < 2; ++i)
            stations[i] = std::thread(RunStation, std::ref(pc), std::cref(dirs[i]), i, &together, std::ref(outcome[i]));
        for (auto& t : stations) t.join();

        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE("station " + std::to_string(i));
            const Outcome& expected = alone[i].rounds[static_cast<size_t>(round)];
            EXPECT_TRUE(outcome[i].initialised);
            EXPECT_TRUE(outcome[i].selected);
            EXPECT_TRUE(outcome[i].succeeded) << outcome[i].report;
            EXPECT_EQ(outcome[i].boxes, expected.boxes);
            EXPECT_EQ(outcome[i].report, expected.report);
            EXPECT_TRUE(FlashOf(pc, i) == expected.flash) << "the reader holds another image than alone";
        }
        EXPECT_EQ(pc.OpenHandleCount(), 0);
        EXPECT_EQ(pc.PendingAspiRequests(), 0u);
        pc.Replug();
    }
    // Each counter moved on once per round, in its own directory only.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(dirs[i].Read("SERIAL.TXT"), alone[i].serialTxt);
}

INSTANTIATE_TEST_SUITE_P(Lines, TwoSessions, ::testing::Values(Line::PassThrough, Line::Aspi),
                         [](const auto& row) { return LineName(row.param); });

} // namespace
} // namespace kestrel::testing
