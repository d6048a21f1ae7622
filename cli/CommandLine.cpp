#include "cli/CommandLine.h"

#include <functional>

#include <unistd.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "app/DeviceList.h"
#include "app/MainWindow.h"
#include "app/PlatformFactory.h"
#include "app/Session.h"
#include "cli/Actions.h"
#include "cli/ConsoleUi.h"
#include "cli/DeviceTableText.h"

namespace kestrel::cli {

namespace {

struct Arguments {
    std::string emulate;
    std::string workDir;
    std::string trace;
    bool json = false;
    std::vector<std::string> words;
};

// Clicks one action. False when the action itself cannot be carried out (a driver that is not in
// the list, a re-plug on the native host); reason says why.
bool Perform(const Action& action, app::MainWindow& window, ConsoleUi& ui, std::ostream& out,
             const std::function<void()>& replug, bool& jobFailed, std::string& reason) {
    auto& session = window.GetSession();
    switch (action.kind) {
    case ActionKind::GetInfo: window.RefreshDevices(); break;
    case ActionKind::UserIspInfo: window.OnUserIspInfo(); break;
    case ActionKind::Isp:
        window.OnIsp();
        jobFailed |= !session.window.lastJobSucceeded;
        break;
    case ActionKind::Verify:
        window.OnVerify();
        jobFailed |= !session.window.lastJobSucceeded;
        break;
    case ActionKind::IspEna: window.OnIspEna(); break;
    case ActionKind::ArmIsp:
        if (!window.GetSession().window.ispEnabled) window.OnIspEna();
        break;
    case ActionKind::IspMsFw: window.OnIspMsFw(); break;
    case ActionKind::SelfDriver: window.OnSelfDriverSel(); break;
    case ActionKind::Driver: {
        const auto& entries = ui.DriverEntries();
        auto found = std::find(entries.begin(), entries.end(), action.argument);
        if (found == entries.end()) {
            reason = "driver " + action.argument + " is not in the driver list";
            return false;
        }
        // The list control moves its selection itself before it tells the window.
        ui.SetDriverList(ui.DriverLabel(), entries, static_cast<int>(found - entries.begin()));
        window.OnDriverSelect(action.argument);
        break;
    }
    case ActionKind::Device: {
        int count = session.device.table.deviceCount;
        auto index = app::DeviceIndexOfEntry(action.argument, count);
        if (!index) {
            reason = "device " + action.argument + " is not in the device list";
            return false;
        }
        ui.SetDeviceList(app::DeviceListEntries(count), *index);
        window.OnDeviceSel(action.argument);
        break;
    }
    case ActionKind::Replug:
        if (!replug) {
            reason = "replug works only on the emulated machine (--emulate)";
            return false;
        }
        replug();
        break;
    case ActionKind::Devices:
        if (ui.Json()) ui.Emit(DeviceTableJson(session.device.table));
        else out << DeviceTableText(session.device.table) << std::flush;
        break;
    }
    return true;
}

void EmitExit(ConsoleUi& ui, int code, const update::IspCounters& counters) {
    ui.Emit({{"event", "exit"},
             {"code", code},
             {"counters", {{"success", counters.success}, {"error", counters.error}, {"total", counters.total}}}});
}

} // namespace

int RunCommandLine(int argc, char** argv, std::ostream& out, std::ostream& err) {
    Arguments args;
    CLI::App app{"Kestrel ISP: firmware update of USB card-reader controllers", "kestrel-isp"};
    app.add_option("--emulate", args.emulate, "run on the emulated machine of SCENARIO.json (or: demo)");
    app.add_option("--workdir", args.workDir, "directory of DEVICE.TXT, SERIAL.TXT and the images");
    app.add_flag("--json", args.json, "print every event as one JSON line");
    app.add_option("--trace", args.trace, "write every request of the emulated machine to FILE");
    app.add_option("actions", args.words, "what to do after start-up, in order (see below)")->type_name("ACTION");
    app.set_version_flag("--version", std::string("kestrel-isp ") + KESTREL_VERSION);
    app.footer(ActionHelp() + "\nExit status: 0 when every action ran, no box but the update data was shown and every "
                              "firmware job succeeded; 1 otherwise; 2 for bad arguments.");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        out << app.help();
        return ExitSuccess;
    } catch (const CLI::CallForVersion&) {
        out << app.version() << '\n';
        return ExitSuccess;
    } catch (const CLI::ParseError& e) {
        err << "kestrel-isp: " << e.what() << '\n';
        return ExitBadArguments;
    }

    ConsoleUi ui(out, err, args.json, &err == &std::cerr && isatty(STDERR_FILENO));
    auto fail = [&](const std::string& reason, const update::IspCounters& counters) {
        err << "kestrel-isp: " << reason << '\n';
        // With --json standard output holds nothing but events, so the reason is one too.
        ui.Emit({{"event", "error"}, {"text", reason}});
        EmitExit(ui, ExitBadArguments, counters);
        return ExitBadArguments;
    };

    std::vector<Action> actions;
    std::string reason;
    if (!ParseActions(args.words, actions, reason)) return fail(reason, {});

    app::StartOptions options;
    if (!args.emulate.empty()) options.scenario = args.emulate;
    if (!args.trace.empty()) options.traceFile = args.trace;
    options.workDir = args.workDir.empty() ? std::filesystem::current_path() : std::filesystem::path(args.workDir);
    options.console = [&ui](std::string_view text) { ui.ConsoleLine(text); };
    if (!std::filesystem::is_directory(options.workDir))
        return fail("working directory " + options.workDir.string() + " does not exist", {});
    if (!options.scenario) {
        for (const auto& action : actions)
            if (action.kind == ActionKind::Replug) return fail("replug works only on the emulated machine (--emulate)", {});
    }
    auto running = app::MakePlatform(options, reason);
    if (!running.platform) return fail(reason, {});

    app::Session session(*running.platform, ui, options.workDir);
    app::MainWindow window(session);
    if (!window.OnInit()) {
        EmitExit(ui, ExitFailure, session.update.counters);
        return ExitFailure;
    }
    // On a real host a search that found nothing may have a reason the host can tell.
    if (session.device.table.deviceCount == 0 && running.accessProblem) {
        if (const auto problem = running.accessProblem()) err << "kestrel-isp: " << *problem << '\n';
    }

    bool jobFailed = false;
    for (const auto& action : actions) {
        if (!Perform(action, window, ui, out, running.replug, jobFailed, reason)) {
            window.OnClose();
            return fail(reason, session.update.counters);
        }
    }
    window.OnClose();

    if (!args.json && !ui.ReportText().empty()) out << ui.ReportText() << '\n';
    int code = (ui.CountedBoxes() == 0 && !jobFailed) ? ExitSuccess : ExitFailure;
    EmitExit(ui, code, session.update.counters);
    return code;
}

} // namespace kestrel::cli
