/*
 * Parses the window program's command line with CLI11 into GuiOptions. A request for help or the
 * version, or a parse error, ends parsing with a message and no options, and the caller shows the
 * message and exits with exitCode; otherwise the filled options are returned.
 */
#include "gui/GuiOptions.h"

#include <CLI/CLI.hpp>

#include "app/Texts.h"
#include "kestrel/Version.h"

namespace kestrel::gui {

GuiArguments ParseGuiArguments(int argc, const char* const* argv) {
    GuiOptions options;
    std::string scenario;
    std::string trace;
    CLI::App cli{app::texts::ProgramDescription, "kestrel-isp-gui"};
    cli.add_option("--emulate", scenario, "Run on an emulated machine: a scenario file, or demo")
        ->type_name("SCENARIO.json|demo");
    // Bound straight to the options, so "." stays the working directory when the option is absent.
    cli.add_option("--workdir", options.workDir, "Directory of DEVICE.TXT, SERIAL.TXT and the images")->type_name("DIR");
    cli.add_option("--trace", trace, "Write every device, driver, library and registry request to FILE")
        ->type_name("FILE");
    cli.add_flag("--enable-self-driver", options.enableSelfDriver, "Let the SelfDriverSel box be checked");
    std::string history;
    std::string reader;
    cli.add_option("--history", history, "The job history database (default: kestrel-history.db in the working directory)")
        ->type_name("FILE");
    cli.add_option("--reader", reader, "Start with the reader of this USB serial string selected")->type_name("SERIAL");
    cli.add_flag("--station", options.station,
                 "Open the production bench: every reader programmed at once, a row per socket");
    cli.set_version_flag("--version", std::string("kestrel-isp-gui ") + kestrel::Version);

    GuiArguments result;
    try {
        cli.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        result.message = cli.help();
        return result;
    } catch (const CLI::CallForVersion&) {
        result.message = cli.version();
        return result;
    } catch (const CLI::ParseError& e) {
        result.exitCode = 2;
        result.message = e.what();
        return result;
    }
    // An empty string counts as not given, so the optional stays unset; an explicitly empty value
    // such as --trace "" is treated the same way.
    if (!scenario.empty()) options.scenario = scenario;
    if (!trace.empty()) options.traceFile = trace;
    if (!history.empty()) options.historyFile = history;
    if (!reader.empty()) options.reader = reader;
    result.options = options;
    return result;
}

} // namespace kestrel::gui
