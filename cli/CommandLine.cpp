/*
 * Runs the program from the command line. It parses options and action words with CLI11 and builds
 * a platform. It then either prints the history, runs the production station, or starts a session
 * and main window and performs each action on it as a click. Most failures go through fail, which
 * writes the reason to err, emits it as an error event and ends with an exit event carrying the
 * ISP counters. The exit status is 0 on success, 1 after a counted box or a failed job, and 2 for
 * bad arguments.
 */
#include "cli/CommandLine.h"

#include <functional>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <map>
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
#include "app/Texts.h"
#include "cli/Actions.h"
#include "app/Station.h"
#include "cli/ConsoleUi.h"
#include "cli/DeviceTableText.h"
#include "cli/HistoryText.h"
#include "cli/Texts.h"
#include "kestrel/Version.h"

namespace kestrel::cli {

namespace {

// Filled by CLI11. An empty string means the option was not given.
struct Arguments {
    std::string emulate;
    std::string workDir;
    std::string trace;
    std::string history;
    std::string reader;
    bool json = false;
    bool csv = false;
    bool untilIdle = false;
    std::vector<std::string> words;
};

// What the actions work with besides the window.
struct RunContext {
    ConsoleUi& ui;
    std::ostream& out;
    // Empty when the platform cannot re-plug. The Replug action is then refused.
    std::function<void()> replug;
    const app::JobHistory& history;
    bool csv = false;
    // Set once any Isp or Verify job ends without success. It stays set for the rest of the run
    // and makes the exit status a failure.
    bool jobFailed = false;
};

// The history action: the rows as events, CSV or text. False when the history cannot be read.
bool PrintHistory(RunContext& run, std::string& reason) {
    // If no rows come back, the read failed and reason has been filled in.
    const auto rows = run.history.ReadAll(reason);
    if (!rows) return false;
    // With json each row is its own history event. Otherwise all rows are written as one CSV or
    // text block.
    if (run.ui.Json()) {
        for (const auto& row : *rows) run.ui.Emit(HistoryEvent(row));
    } else {
        run.out << (run.csv ? HistoryCsv(*rows) : HistoryText(*rows)) << std::flush;
    }
    return true;
}

// Clicks one action. False when the action itself cannot be carried out (a driver that is not in
// the list, a re-plug on the native host); reason says why.
bool Perform(const Action& action, app::MainWindow& window, RunContext& run, std::string& reason) {
    auto& session = window.GetSession();
    auto& ui = run.ui;
    auto& out = run.out;
    auto& jobFailed = run.jobFailed;
    const auto& replug = run.replug;
    switch (action.kind) {
    case ActionKind::GetInfo: window.RefreshDevices(); break;
    case ActionKind::UserIspInfo: window.OnUserIspInfo(); break;
    case ActionKind::Isp:
        window.OnIsp();
        // The |= keeps a failure from an earlier job even when a later job succeeds.
        jobFailed |= !session.window.lastJobSucceeded;
        break;
    case ActionKind::Verify:
        window.OnVerify();
        jobFailed |= !session.window.lastJobSucceeded;
        break;
    case ActionKind::IspEna: window.OnIspEna(); break;
    case ActionKind::ArmIsp:
        // Clicks ISP_Ena only while ispEnabled is false, so running program or verify twice clicks
        // it only once.
        if (!window.GetSession().window.ispEnabled) window.OnIspEna();
        break;
    case ActionKind::IspMsFw: window.OnIspMsFw(); break;
    case ActionKind::SelfDriver: window.OnSelfDriverSel(); break;
    case ActionKind::Driver: {
        // These are the entries last passed to the ui through SetDriverList. The argument must
        // match one of them exactly.
        const auto& entries = ui.DriverEntries();
        auto found = std::find(entries.begin(), entries.end(), action.argument);
        if (found == entries.end()) {
            reason = texts::DriverNotListedPrefix + action.argument + texts::DriverNotListedSuffix;
            return false;
        }
        // The list control moves its selection itself before it tells the window.
        ui.SetDriverList(ui.DriverLabel(), entries, static_cast<int>(found - entries.begin()));
        window.OnDriverSelect(action.argument);
        break;
    }
    case ActionKind::Device: {
        int count = session.device.table.deviceCount;
        // An entry that gives no index for the current device count is refused as not listed.
        auto index = app::DeviceIndexOfEntry(action.argument, count);
        if (!index) {
            reason = texts::DeviceNotListedPrefix + action.argument + texts::DeviceNotListedSuffix;
            return false;
        }
        // As with the driver list, the list selection moves before the window is told.
        ui.SetDeviceList(app::DeviceListEntries(count), *index);
        window.OnDeviceSel(action.argument);
        break;
    }
    case ActionKind::Replug:
        if (!replug) {
            reason = texts::ReplugNeedsEmulation;
            return false;
        }
        replug();
        break;
    case ActionKind::Devices:
        if (ui.Json()) ui.Emit(DeviceTableJson(session.device.table));
        else out << DeviceTableText(session.device.table) << std::flush;
        break;
    case ActionKind::History:
        if (!PrintHistory(run, reason)) return false;
        break;
    // RunCommandLine handles Station before any window exists, so it does nothing here.
    case ActionKind::Station: break; // runs on its own, before any window
    }
    return true;
}

// Emit writes only in json mode, so in text mode this prints nothing.
void EmitExit(ConsoleUi& ui, int code, const update::IspCounters& counters) {
    ui.Emit({{"event", "exit"},
             {"code", code},
             {"counters", {{"success", counters.success}, {"error", counters.error}, {"total", counters.total}}}});
}

// Set by the signal handler and passed to Station::Run. It is atomic so the store made in the
// handler is seen by the running bench.
std::atomic<bool> stopRequested{false};

// The handler only stores the flag.
extern "C" void RequestStop(int) { stopRequested.store(true); }

// The production bench: a socket event for every change (with --json) or a line for every change of
// state; at the end the tallies. Ctrl-C (or SIGTERM) lets running jobs finish, then ends the bench.
int RunStation(platform::Platform& platform, app::Station::Options options, bool untilIdle, ConsoleUi& ui,
               std::ostream& out, std::ostream& err) {
    // Refusal gives a reason when this platform cannot run the station. The run then fails before
    // any bench is built.
    if (const auto refusal = app::Station::Refusal(platform)) {
        err << texts::ReasonPrefix << *refusal << '\n';
        ui.Emit({{"event", "error"}, {"text", *refusal}});
        EmitExit(ui, ExitFailure, {});
        return ExitFailure;
    }
    // The last phase printed for each socket. In text mode a line appears only when a socket's
    // phase changes, so progress updates within one phase print nothing. In json mode every update
    // is emitted.
    std::map<std::string, std::string> shownPhase;
    app::Station bench(platform, std::move(options), [&](const app::SocketState& s) {
        if (ui.Json()) {
            nlohmann::ordered_json event{{"event", "socket"},       {"socket", s.socket},
                                         {"reader", s.readerSerial}, {"state", app::PhaseName(s.phase)},
                                         {"progress", s.percent},    {"passed", s.passed},
                                         {"failed", s.failed}};
            // The written serial is added only on Passed and the failure text only on Failed.
            if (s.phase == app::SocketState::Phase::Passed) event["serial"] = s.serialWritten;
            if (s.phase == app::SocketState::Phase::Failed) event["text"] = s.text;
            ui.Emit(event);
            return;
        }
        const std::string phase = app::PhaseName(s.phase);
        if (shownPhase[s.socket] == phase) return;
        shownPhase[s.socket] = phase;
        out << s.socket << "  " << (s.readerSerial.empty() ? "-" : s.readerSerial) << "  " << phase;
        if (s.phase == app::SocketState::Phase::Passed) out << "  " << s.serialWritten << "  unplug";
        if (s.phase == app::SocketState::Phase::Failed) out << "  " << s.text << "  unplug";
        out << std::endl;
    });
    // Reset before Run, so a stop requested in an earlier run does not end this one at once.
    stopRequested.store(false);
    // The previous handlers are saved and restored after Run, so SIGINT and SIGTERM behave as
    // before once the bench ends.
    auto previousInt = std::signal(SIGINT, RequestStop);
    auto previousTerm = std::signal(SIGTERM, RequestStop);
    bench.Run(stopRequested, untilIdle);
    std::signal(SIGINT, previousInt);
    std::signal(SIGTERM, previousTerm);

    const auto passed = static_cast<uint32_t>(bench.Passed());
    const auto failed = static_cast<uint32_t>(bench.Failed());
    if (ui.Json()) {
        ui.Emit({{"event", "station"}, {"passed", passed}, {"failed", failed}, {"runId", bench.RunId()}});
    } else {
        out << "passed " << passed << ", failed " << failed << std::endl;
    }
    // Success only when no socket failed. For example, 12 passed and 1 failed gives status 1, with
    // counters total 13, error 1 and success 12.
    const int code = failed == 0 ? ExitSuccess : ExitFailure;
    EmitExit(ui, code, {.total = passed + failed, .error = failed, .success = passed});
    return code;
}

} // namespace

int RunCommandLine(int argc, char** argv, std::ostream& out, std::ostream& err) {
    Arguments args;
    CLI::App app{app::texts::ProgramDescription, texts::ProgramName};
    app.add_option("--emulate", args.emulate, texts::EmulateHelp);
    app.add_option("--workdir", args.workDir, texts::WorkdirHelp);
    app.add_flag("--json", args.json, texts::JsonHelp);
    app.add_option("--trace", args.trace, texts::TraceHelp);
    app.add_option("--history", args.history, texts::HistoryHelp);
    app.add_flag("--csv", args.csv, texts::CsvHelp);
    app.add_option("--reader", args.reader, texts::ReaderHelp)
        ->type_name("SERIAL");
    app.add_flag("--until-idle", args.untilIdle, texts::UntilIdleHelp);
    app.add_option("actions", args.words, texts::ActionsHelp)->type_name("ACTION");
    app.set_version_flag("--version", std::string(texts::VersionPrefix) + kestrel::Version);
    app.footer(ActionHelp() + texts::ExitStatusHelp);
    // CLI11 reports help and version as exceptions. Both print and exit 0; any other parse error
    // exits 2.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        out << app.help();
        return ExitSuccess;
    } catch (const CLI::CallForVersion&) {
        out << app.version() << '\n';
        return ExitSuccess;
    } catch (const CLI::ParseError& e) {
        err << texts::ReasonPrefix << e.what() << '\n';
        return ExitBadArguments;
    }

    // The progress bar is drawn only when err is std::cerr and stderr is a terminal. ConsoleUi
    // also turns it off with --json.
    ConsoleUi ui(out, err, args.json, &err == &std::cerr && isatty(STDERR_FILENO));
    // The default code is ExitBadArguments. Callers pass ExitFailure where the arguments were fine
    // but the work failed.
    auto fail = [&](const std::string& reason, const update::IspCounters& counters, int code = ExitBadArguments) {
        err << texts::ReasonPrefix << reason << '\n';
        // With --json standard output holds nothing but events, so the reason is one too.
        ui.Emit({{"event", "error"}, {"text", reason}});
        EmitExit(ui, code, counters);
        return code;
    };

    std::vector<Action> actions;
    std::string reason;
    // A bad action word fails before any platform is made.
    if (!ParseActions(args.words, actions, reason)) return fail(reason, {});

    app::StartOptions options;
    if (!args.emulate.empty()) options.scenario = args.emulate;
    if (!args.trace.empty()) options.traceFile = args.trace;
    // Without --workdir, the current directory is used.
    options.workDir = args.workDir.empty() ? std::filesystem::current_path() : std::filesystem::path(args.workDir);
    options.console = [&ui](std::string_view text) { ui.ConsoleLine(text); };
    if (!std::filesystem::is_directory(options.workDir))
        return fail(texts::WorkdirMissingPrefix + options.workDir.string() + texts::WorkdirMissingSuffix, {});
    // Without a scenario there is no emulation to re-plug. A replug action is therefore refused
    // before start-up, not halfway through the actions.
    if (!options.scenario) {
        for (const auto& action : actions)
            if (action.kind == ActionKind::Replug) return fail(texts::ReplugNeedsEmulation, {});
    }
    // By default the history file is HistoryFileName inside the work directory; --history
    // overrides it.
    const app::JobHistory history(args.history.empty() ? options.workDir / app::HistoryFileName
                                                        : std::filesystem::path(args.history));

    // The history alone needs no reader: no start-up, no boxes.
    if (actions.size() == 1 && actions[0].kind == ActionKind::History) {
        RunContext run{ui, out, {}, history, args.csv};
        if (!PrintHistory(run, reason)) return fail(reason, {}, ExitFailure);
        EmitExit(ui, ExitSuccess, {});
        return ExitSuccess;
    }

    const bool station = std::any_of(actions.begin(), actions.end(),
                                     [](const Action& a) { return a.kind == ActionKind::Station; });
    // Station must be the only action, so "station devices" fails with status 2.
    if (station && actions.size() != 1) return fail(texts::StationAlone, {});

    auto running = app::MakePlatform(options, reason);
    if (!running.platform) return fail(reason, {});
    if (station) {
        // A job row that cannot be written is reported on err through this callback.
        app::Station::Options stationOptions{options.workDir, app::HistoryOn(running, history, [&err](std::string_view problem) {
            err << texts::ReasonPrefix << texts::JobRowNotWrittenPrefix << problem << '\n';
        })};
        return RunStation(*running.platform, std::move(stationOptions), args.untilIdle, ui, out, err);
    }

    app::Session session(*running.platform, ui, options.workDir);
    session.history = app::HistoryOn(running, history, [&err](std::string_view problem) {
        err << texts::ReasonPrefix << texts::JobRowNotWrittenPrefix << problem << '\n';
    });
    app::MainWindow window(session);
    // If start-up fails, the run ends with status 1 and the current counters. No reason is written
    // here.
    if (!window.OnInit()) {
        EmitExit(ui, ExitFailure, session.update.counters);
        return ExitFailure;
    }
    if (!args.reader.empty()) {
        // --reader selects the reader with that serial. If no reader or several readers have it,
        // the window is closed and the run ends with status 2.
        switch (window.SelectReaderBySerial(args.reader)) {
        case app::MainWindow::ReaderChoice::Selected: break;
        case app::MainWindow::ReaderChoice::NoneHasIt:
            window.OnClose();
            return fail(texts::NoReaderHasSerialPrefix + args.reader, session.update.counters);
        case app::MainWindow::ReaderChoice::SeveralHaveIt:
            window.OnClose();
            return fail(texts::SeveralReadersHaveSerialPrefix + args.reader, session.update.counters);
        }
    }
    // On a real host a search that found nothing may have a reason the host can tell.
    if (session.device.table.deviceCount == 0 && running.accessProblem) {
        if (const auto problem = running.accessProblem()) err << texts::ReasonPrefix << *problem << '\n';
    }

    RunContext run{ui, out, running.replug, history, args.csv};
    for (const auto& action : actions) {
        // The first action that fails closes the window and ends the run, so later actions never
        // run.
        if (!Perform(action, window, run, reason)) {
            window.OnClose();
            return fail(reason, session.update.counters);
        }
    }
    window.OnClose();

    // In text mode the report is printed once, after the window has closed.
    if (!args.json && !ui.ReportText().empty()) out << ui.ReportText() << '\n';
    // Status 0 needs both no counted boxes and no failed job. For example, one warning box after a
    // good ISP job gives 1.
    int code = (ui.CountedBoxes() == 0 && !run.jobFailed) ? ExitSuccess : ExitFailure;
    EmitExit(ui, code, session.update.counters);
    return code;
}

} // namespace kestrel::cli
