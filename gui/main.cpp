#include <exception>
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
    start.enableSelfDriver = options.enableSelfDriver;
    start.console = [](std::string_view line) { std::cout << line << std::flush; };
    std::string error;
    std::unique_ptr<platform::Platform> platform;
    try {
        platform = app::MakePlatform(start, error);
    } catch (const std::exception& e) {
        // A scenario or a flash file that is no readable file.
        error = "scenario " + start.scenario.value_or("").string() + " cannot be read: " + e.what();
    }
    if (!platform) {
        std::cerr << "kestrel-isp-gui: " << error << '\n';
        return 2;
    }

    gui::KestrelWindow window(*platform, options.workDir,
                              {.selfDriverBoxEnabled = options.enableSelfDriver, .emulated = options.scenario.has_value()});
    if (!window.Start()) return 1;
    window.Dialog().exec();
    return 0;
}
