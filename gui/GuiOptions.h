#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace kestrel::gui {

struct GuiOptions {
    std::optional<std::filesystem::path> scenario; // --emulate SCENARIO.json, or "demo"
    std::filesystem::path workDir = ".";
    std::optional<std::filesystem::path> traceFile;
    bool enableSelfDriver = false;
    std::optional<std::filesystem::path> historyFile; // default: kestrel-history.db in workDir
    std::optional<std::string> reader;                // the USB serial string of the reader to select
    bool station = false;                             // the production bench's window instead
};

struct GuiArguments {
    std::optional<GuiOptions> options; // set when the window is to start
    int exitCode = 0;                  // otherwise: 0 after --help, 2 for bad arguments
    std::string message;               // the help text or the one-line reason
};

// The window program's command line (what Qt takes for itself is already removed).
GuiArguments ParseGuiArguments(int argc, const char* const* argv);

} // namespace kestrel::gui
