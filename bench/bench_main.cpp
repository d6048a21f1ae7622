// What an operator waits on, measured without the device's own time and the prescribed waits
// (the emulated machine records its sleeps instead of sleeping).
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "ui/NullUi.h"
#include "app/MainWindow.h"
#include "app/Session.h"
#include "device/Discovery.h"
#include "emulator/EmulatedPlatform.h"
#include "emulator/Scenario.h"

namespace {

using namespace kestrel;

// Shows nothing: the benchmarks measure the work, not a front end.
using ui::NullUi;

std::filesystem::path DemoWorkDir() {
    auto dir = std::filesystem::temp_directory_path() / "kestrel-bench-work";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string tool = KESTREL_DEMO_IMAGES;
    if (std::system((tool + " " + dir.string() + " >/dev/null").c_str()) != 0) std::abort();
    return dir;
}

// One whole programming job on the demo reader: files, personalisation, checks, the sequence.
void BM_ProgrammingJob(benchmark::State& state) {
    auto dir = DemoWorkDir();
    emulator::EmulatedPlatform platform(emulator::DemoScenario());
    NullUi ui;
    app::Session session(platform, ui, dir);
    app::MainWindow window(session);
    window.OnInit();
    window.OnIspEna();
    for (auto _ : state) {
        window.OnIsp();
        if (!session.window.lastJobSucceeded) state.SkipWithError("programming failed");
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ProgrammingJob)->Unit(benchmark::kMicrosecond);

// Discovery of ten readers with two slots each on the pass-through line.
void BM_DiscoverTenReaders(benchmark::State& state) {
    nlohmann::json scenario = {{"os", "winxp"}, {"disks", {"C"}}, {"readers", nlohmann::json::array()}};
    for (int i = 0; i < 10; ++i) {
        char serial[13];
        std::snprintf(serial, sizeof serial, "BENCH%07d", i);
        std::string a(1, static_cast<char>('D' + 2 * i)), b(1, static_cast<char>('E' + 2 * i));
        scenario["readers"].push_back({{"slots", {a, b}}, {"serial", serial}});
    }
    emulator::EmulatedPlatform platform(emulator::ParseScenario(scenario, "."));
    NullUi ui;
    app::Session session(platform, ui, ".");
    session.device.osKind = device::OsKind::WinXP;
    device::InquiryIdentities ids;
    ids.a.fill(' ');
    ids.b.fill(' ');
    std::memcpy(ids.a.data() + 8, "USB Reader", 10);
    for (auto _ : state) {
        const auto result = device::DiscoverDevices(session.transports, ids);
        if (result != device::DiscoveryResult::Found || session.device.table.deviceCount != 10) state.SkipWithError("discovery failed");
    }
}
BENCHMARK(BM_DiscoverTenReaders)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
