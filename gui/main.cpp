/*
 * Starts the GUI. It answers help and version requests before any QApplication exists, builds the
 * platform from the parsed options, and then runs either the production bench or the main window
 * until it closes. Both paths attach a job history written to the given file or to the default
 * name in the work directory, and write problems go to stderr. Exit code 2 marks a platform or
 * reader-selection failure; 1 marks a refused station or a failed start.
 */
#include <iostream>
#include <string_view>

#include <QApplication>

#include "app/PlatformFactory.h"
#include "gui/GuiOptions.h"
#include "gui/KestrelWindow.h"
#include "gui/StationWindow.h"

using namespace kestrel;

namespace {

// --help and --version answer without a display: they are read before Qt takes its own options.
bool AsksForInformation(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        if (word == "--help" || word == "-h" || word == "--version") return true;
    }
    return false;
}

int Answer(const gui::GuiArguments& arguments) {
    (arguments.exitCode == 0 ? std::cout : std::cerr) << arguments.message << '\n';
    return arguments.exitCode;
}

} // namespace

int main(int argc, char** argv) {
    // Parsing before QApplication means these answers need no display. If the parse still yields
    // options, start-up goes on and the arguments are parsed again below.
    if (AsksForInformation(argc, argv)) {
        const gui::GuiArguments arguments = gui::ParseGuiArguments(argc, argv);
        if (!arguments.options) return Answer(arguments);
    }
    QApplication application(argc, argv);
    // QApplication takes argc by reference and removes the options it recognises, so this parse
    // sees only what remains.
    const gui::GuiArguments arguments = gui::ParseGuiArguments(argc, argv);
    if (!arguments.options) return Answer(arguments);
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

    if (options.station) {
        auto history = app::HistoryOn(
            running, app::JobHistory(options.historyFile.value_or(options.workDir / app::HistoryFileName)),
            [](std::string_view problem) { std::cerr << "kestrel-isp-gui: the job's row was not written: " << problem << '\n'; });
        if (const auto refusal = app::Station::Refusal(*running.platform)) {
            std::cerr << "kestrel-isp-gui: " << *refusal << '\n';
            return 1;
        }
        gui::StationWindow bench(*running.platform, {options.workDir, std::move(history)});
        bench.show();
        bench.Start(false);
        bench.exec();
        return 0;
    }

    gui::KestrelWindow window(*running.platform, options.workDir,
                              {.selfDriverBoxEnabled = options.enableSelfDriver, .replug = running.replug});
    window.Session().history = app::HistoryOn(
        running, app::JobHistory(options.historyFile.value_or(options.workDir / app::HistoryFileName)),
        [](std::string_view problem) { std::cerr << "kestrel-isp-gui: the job's row was not written: " << problem << '\n'; });
    if (!window.Start()) return 1;
    if (options.reader) {
        // Any result other than Selected ends the program with 2, and the message tells an absent
        // serial apart from one shared by several readers.
        const auto choice = window.Logic().SelectReaderBySerial(*options.reader);
        if (choice != app::MainWindow::ReaderChoice::Selected) {
            std::cerr << "kestrel-isp-gui: "
                      << (choice == app::MainWindow::ReaderChoice::NoneHasIt ? "no reader" : "more than one reader")
                      << " has the serial string " << *options.reader << '\n';
            return 2;
        }
    }
    // On a real host a search that found nothing may have a reason the host can tell.
    if (window.Session().device.table.deviceCount == 0 && running.accessProblem) {
        if (const auto problem = running.accessProblem()) ui::ShowWarning(window.Ui(), *problem);
    }
    window.Dialog().exec();
    return 0;
}
