/*
 * Builds the platform a run uses: an emulated machine from a scenario (the built-in demo or a
 * file), optionally traced to a file, or the native Linux host. MakePlatform picks between them
 * and reports a failure as a null platform plus a one-line reason. RunningPlatform carries replug
 * only for the emulated machine and accessProblem only for the native host. HistoryOn labels the
 * history "emulated" or "native" by whether replug is set.
 */
#include "app/PlatformFactory.h"

#include <exception>
#include <fstream>

#include "app/Texts.h"
#include "emulator/EmulatedPlatform.h"
#include "emulator/Scenario.h"
#include "platform/linux/HostAccess.h"
#include "platform/linux/LinuxPlatform.h"

namespace kestrel::app {

namespace {

// The trace stream is a base constructed before the emulated machine and destroyed after it, so
// the machine can write to it for as long as it lives.
struct TraceFile {
    std::ofstream stream;
};

class TracedEmulatedPlatform : private TraceFile, public emulator::EmulatedPlatform {
public:
    TracedEmulatedPlatform(emulator::Scenario scenario, const std::filesystem::path& traceFile)
        : TraceFile{std::ofstream(traceFile, std::ios::binary | std::ios::trunc)},
          EmulatedPlatform(std::move(scenario)) {
        // If the file did not open, no trace is attached; TraceOpen then reports false and the
        // caller refuses the platform.
        if (stream) SetTrace(&stream);
    }
    bool TraceOpen() const { return static_cast<bool>(stream); }
};

RunningPlatform MakeEmulatedPlatform(const StartOptions& options, std::string& error) {
    emulator::Scenario scenario;
    try {
        // Only a path equal to "demo" picks the built-in machine; "./demo" is read as a file.
        scenario = *options.scenario == DemoScenarioName ? emulator::DemoScenario()
                                                         : emulator::LoadScenarioFile(*options.scenario);
    } catch (const emulator::ScenarioError& e) {
        error = e.what();
        return {};
    } catch (const std::exception& e) {
        error = texts::ScenarioUnreadablePrefix + options.scenario->string() + texts::ScenarioUnreadableMiddle +
                e.what();
        return {};
    }
    std::unique_ptr<emulator::EmulatedPlatform> machine;
    if (options.traceFile) {
        auto traced = std::make_unique<TracedEmulatedPlatform>(std::move(scenario), *options.traceFile);
        // An unwritable trace file discards the scenario already loaded.
        if (!traced->TraceOpen()) {
            error = texts::TraceUnwritablePrefix + options.traceFile->string();
            return {};
        }
        machine = std::move(traced);
    } else {
        machine = std::make_unique<emulator::EmulatedPlatform>(std::move(scenario));
    }
    if (options.console) machine->SetConsoleSink(options.console);
    // The raw pointer is taken before ownership moves; it stays valid only while the returned
    // platform lives.
    auto* control = machine.get();
    return {std::move(machine), [control] { control->Replug(); }, {}};
}

} // namespace

HistorySettings HistoryOn(const RunningPlatform& running, JobHistory history,
                          std::function<void(std::string_view)> reportFailure) {
    // Only the emulated machine can be re-plugged.
    return {std::move(history), running.replug ? "emulated" : "native", std::move(reportFailure)};
}

RunningPlatform MakePlatform(const StartOptions& options, std::string& error) {
    if (options.scenario) return MakeEmulatedPlatform(options, error);
    // A trace file without a scenario is refused.
    if (options.traceFile) {
        error = texts::TraceNeedsEmulation;
        return {};
    }
    auto host = std::make_unique<platform::LinuxPlatform>();
    if (options.console) host->SetConsoleSink(options.console);
    // Each call of accessProblem runs the diagnosis anew.
    return {std::move(host), {}, [] { return platform::DiagnoseReaderAccess(); }};
}

} // namespace kestrel::app
