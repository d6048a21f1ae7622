#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/JobHistory.h"
#include "platform/Platform.h"

namespace kestrel::app {

// The name that stands for the built-in demo machine instead of a scenario file.
inline constexpr std::string_view DemoScenarioName = "demo";

// How a front end was started.
struct StartOptions {
    std::optional<std::filesystem::path> scenario; // emulated machine; "demo" = the built-in one
    std::filesystem::path workDir;
    std::optional<std::filesystem::path> traceFile;
    std::function<void(std::string_view)> console; // the diagnostic console line; empty = default
};

// The platform the program runs on, and what the program may do to it beyond the platform's calls.
struct RunningPlatform {
    std::unique_ptr<platform::Platform> platform;
    // Unplugs and re-plugs every reader of the emulated machine; empty on the native host.
    std::function<void()> replug;
    // On the native host: why no reader can be reached, when the host can tell (see
    // DiagnoseReaderAccess); empty on the emulated machine.
    std::function<std::optional<std::string>()> accessProblem;
};

// Where the jobs run on this platform are recorded: the file, "emulated" or "native", and the
// program's way of saying that a row could not be written.
HistorySettings HistoryOn(const RunningPlatform& running, JobHistory history,
                          std::function<void(std::string_view)> reportFailure);

// The emulated machine of the scenario, or the native host. A null platform with a one-line reason
// in error when the scenario, a file it names or the trace file cannot be used, whichever way the
// reading failed.
RunningPlatform MakePlatform(const StartOptions& options, std::string& error);

} // namespace kestrel::app
