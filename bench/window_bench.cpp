// How long the operator waits for the window: building it, the start-up work (DEVICE.TXT, driver
// list, discovery, device report) and showing it. The start-up box is closed at once, as the time
// an operator spends reading it is not the program's.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <cstdlib>
#include <filesystem>

#include "emulator/EmulatedPlatform.h"
#include "emulator/Scenario.h"
#include "gui/KestrelWindow.h"

namespace {

using namespace kestrel;

void CloseBoxesAtOnce(QTimer& timer) {
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->accept();
    });
    timer.start();
}

void BM_WindowShown(benchmark::State& state) {
    auto dir = std::filesystem::temp_directory_path() / "kestrel-bench-window";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string tool = KESTREL_DEMO_IMAGES;
    if (std::system((tool + " " + dir.string() + " >/dev/null").c_str()) != 0) std::abort();
    QTimer closer;
    CloseBoxesAtOnce(closer);
    for (auto _ : state) {
        emulator::EmulatedPlatform platform(emulator::DemoScenario());
        gui::KestrelWindow window(platform, dir, {.replug = [&platform] { platform.Replug(); }});
        if (!window.Start()) state.SkipWithError("start-up refused");
        window.Dialog().show();
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(window.Dialog().isVisible());
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_WindowShown)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
