#include <iostream>

#include <QApplication>

#include "app/PlatformFactory.h"
#include "gui/GuiOptions.h"
#include "gui/KestrelWindow.h"

using namespace kestrel;

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const gui::GuiArguments arguments = gui::ParseGuiArguments(argc, argv);
    if (!arguments.options) {
        (arguments.exitCode == 0 ? std::cout : std::cerr) << arguments.message << '\n';
        return arguments.exitCode;
    }
    const gui::GuiOptions& options = *arguments.options;

    app::StartOptions start;
    start.scenario = options.scenario;
    start.workDir = options.workDir;
    start.traceFile = options.traceFile;
    start.console = [](std::string_view line) { std::cout << line << std::flush; };
    std::string error;
    auto running = app::MakePlatform(start, error);
    if (!running.platform) {
        std::cerr << "kestrel-isp-gui: " << error << '\n';
        return 2;
    }

    gui::KestrelWindow window(*running.platform, options.workDir,
                              {.selfDriverBoxEnabled = options.enableSelfDriver, .replug = running.replug});
    if (!window.Start()) return 1;
    window.Dialog().exec();
    return 0;
}
