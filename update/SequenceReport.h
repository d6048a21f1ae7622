#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "ui/Ui.h"
#include "ui/UpdateLog.h"

namespace kestrel::update {

// A loader status byte as the reports write it: lowercase hex without prefix or leading zeros.
std::string StatusText(uint8_t status);

// What a programming or verify run shows while it talks to the loader: the status window and a
// working copy of the log. Progress lines go to the working copy, which then replaces the log;
// error lines go to the log itself.
class SequenceReport {
public:
    // Takes the working copy of the log as it stands now.
    SequenceReport(ui::Ui& ui, ui::UpdateLog& log);

    // Creates and shows the status window with its status line and initial text.
    void OpenWindow(const std::string& statusLine, const std::string& text);
    // Moves the bar by n (nothing happens for 0).
    void Advance(int n);
    // A progress line: into the working copy, the log and the window's text area.
    void Progress(std::string_view line);
    // A progress line into the working copy and the log only (the window is about to go).
    void Record(std::string_view line);
    void HideWindow();
    // Hides the window, shows the error box, then appends the line to the log.
    void Fail(const std::string& boxText, std::string_view line);
    void Fail(const std::string& text) { Fail(text, text); }

private:
    ui::Ui& ui_;
    ui::UpdateLog& log_;
    std::string working_;
};

} // namespace kestrel::update
