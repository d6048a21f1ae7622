#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Platform.h"

namespace kestrel::app {

// The name that stands for the built-in demo machine instead of a scenario file.
inline constexpr std::string_view DemoScenarioName = "demo";

// How a front end was started.
struct StartOptions {
    std::optional<std::filesystem::path> scenario; // emulated machine; "demo" = the built-in one
    std::filesystem::path workDir;
    std::optional<std::filesystem::path> traceFile;
    bool enableSelfDriver = false;
    std::function<void(std::string_view)> console; // the diagnostic console line; empty = default
};

// The platform the program runs on: the emulated machine of the scenario, or the native host.
// Null with a one-line reason in error when the scenario or the trace file cannot be used.
std::unique_ptr<platform::Platform> MakePlatform(const StartOptions& options, std::string& error);

// Unplugs and re-plugs every reader of an emulated machine; false on the native host.
bool ReplugReaders(platform::Platform& platform);

} // namespace kestrel::app
