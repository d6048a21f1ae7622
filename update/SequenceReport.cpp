/*
 * Drives the status window and the update log during a loader run. The constructor copies the
 * log's text. Record and Progress append to that copy and write it back over the log, and Progress
 * also shows it in the window. Fail's line goes to the log only, not into the working copy that
 * later Record or Progress calls write back.
 */
#include "update/SequenceReport.h"

#include <cstdio>

namespace kestrel::update {

std::string StatusText(uint8_t status) {
    // A byte needs at most two hex digits (0x9c gives "9c"), so four chars hold it with the
    // terminator.
    char text[4];
    std::snprintf(text, sizeof text, "%x", status);
    return text;
}

SequenceReport::SequenceReport(ui::Ui& ui, ui::UpdateLog& log) : ui_(ui), log_(log), working_(log.text) {}

void SequenceReport::OpenWindow(const std::string& statusLine, const std::string& text) {
    ui_.StatusCreate();
    ui_.StatusSetRange(0, 15);
    ui_.StatusShow();
    ui_.StatusSetText(statusLine, true);
    ui_.StatusSetText(text, false);
}

void SequenceReport::Advance(int n) {
    if (n != 0) ui::StatusAdvance(ui_, n);
}

void SequenceReport::Record(std::string_view line) {
    working_ += '\n';
    working_ += line;
    log_.text = working_;
}

void SequenceReport::Progress(std::string_view line) {
    Record(line);
    ui_.StatusSetText(working_, false);
}

void SequenceReport::HideWindow() { ui_.StatusHide(); }

void SequenceReport::Fail(const std::string& boxText, std::string_view line) {
    ui_.StatusHide();
    ui::ShowError(ui_, boxText);
    log_.AppendLine(line);
}

} // namespace kestrel::update
