/*
 * Implements the console side of the window's ui. Each window call becomes a JSON event line on
 * out, or in text mode a box line on err and a progress bar redrawn in place. The driver label and
 * entries are kept so the command line can find and select a driver. Texts are converted byte by
 * byte from single-byte to UTF-8 before output, so every JSON line stays valid whatever bytes a
 * device string holds.
 */
#include "cli/ConsoleUi.h"

#include <algorithm>

namespace kestrel::cli {

namespace {

const char* KindName(ui::BoxKind kind) {
    switch (kind) {
    case ui::BoxKind::Warning: return "warning";
    case ui::BoxKind::Information: return "information";
    case ui::BoxKind::Error: return "error";
    case ui::BoxKind::Plain: return "plain";
    }
    // Reached only for a value outside the enum.
    return "plain";
}

// Width of the progress bar in characters.
constexpr int BarWidth = 30;

} // namespace

namespace {

// Every byte of the system's texts is one character, as the window shows it: a byte above 0x7F
// becomes the character of the same code, so a reader of the line gets every byte back.
std::string Latin1ToUtf8(const std::string& bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (const char byte : bytes) {
        const auto c = static_cast<unsigned char>(byte);
        if (c < 0x80) {
            text += static_cast<char>(c);
        } else {
            // The two-byte UTF-8 form. For example, byte 0xE9 becomes 0xC3 (0xC0|3) followed by
            // 0xA9 (0x80|0x29).
            text += static_cast<char>(0xC0 | (c >> 6));
            text += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return text;
}

// Recurses through arrays and objects. Only values are converted; object keys stay as they are.
void TextsToUtf8(nlohmann::ordered_json& value) {
    if (value.is_string()) {
        value = Latin1ToUtf8(value.get_ref<const std::string&>());
    } else if (value.is_structured()) {
        for (auto& element : value) TextsToUtf8(element);
    }
}

} // namespace

std::string JsonLine(const nlohmann::ordered_json& event) {
    nlohmann::ordered_json line = event;
    TextsToUtf8(line);
    return line.dump();
}

ConsoleUi::ConsoleUi(std::ostream& out, std::ostream& err, bool json, bool progressOnTerminal)
    : out_(out), err_(err), json_(json), progressOnTerminal_(progressOnTerminal && !json) {}

void ConsoleUi::Emit(const nlohmann::ordered_json& event) {
    if (json_) out_ << JsonLine(event) << '\n' << std::flush;
}

void ConsoleUi::MessageBox(ui::BoxKind kind, const std::string& caption, const std::string& text) {
    // The update-data report is information the operator asked for, not a complaint, so it does
    // not spoil the exit status.
    if (!(kind == ui::BoxKind::Plain && caption == ui::texts::UpdateDataCaption)) ++countedBoxes_;
    if (json_) {
        Emit({{"event", "box"}, {"kind", KindName(kind)}, {"caption", caption}, {"text", text}});
        return;
    }
    // Ends the progress line first, so the box text does not land on the bar's line.
    if (statusVisible_ && progressOnTerminal_) err_ << '\n';
    err_ << KindName(kind) << ": " << text << '\n' << std::flush;
}

void ConsoleUi::StatusCreate() {
    bar_ = ui::ProgressBar{};
    statusLabel_.clear();
    Emit({{"event", "status"}, {"op", "create"}});
}

void ConsoleUi::StatusSetRange(uint16_t low, uint16_t high) {
    bar_.SetRange(low, high);
    Emit({{"event", "status"}, {"op", "range"}, {"low", low}, {"high", high}});
}

void ConsoleUi::StatusShow() {
    statusVisible_ = true;
    Emit({{"event", "status"}, {"op", "show"}});
    DrawProgress();
}

void ConsoleUi::StatusSetText(const std::string& text, bool label) {
    if (label) statusLabel_ = text;
    Emit({{"event", "status"}, {"op", label ? "label" : "text"}, {"text", text}});
    if (label) DrawProgress();
}

void ConsoleUi::StatusSetStep(int step) { bar_.SetStep(step); }

void ConsoleUi::StatusStepIt() {
    // The step is read before StepIt, so the event reports the increment that was used.
    int by = bar_.step;
    bar_.StepIt();
    Emit({{"event", "status"}, {"op", "step"}, {"by", by}, {"position", bar_.position}});
    DrawProgress();
}

void ConsoleUi::StatusHide() {
    if (statusVisible_ && progressOnTerminal_) err_ << '\n' << std::flush;
    statusVisible_ = false;
    Emit({{"event", "status"}, {"op", "hide"}});
}

void ConsoleUi::DrawProgress() {
    if (!progressOnTerminal_ || !statusVisible_) return;
    // The span is at least 1, so equal low and high cannot divide by zero. For a range of 0..200
    // at position 50, 50*30/200 fills 7 characters.
    int span = std::max(1, bar_.high - bar_.low);
    int filled = std::clamp((bar_.position - bar_.low) * BarWidth / span, 0, BarWidth);
    // '\r' returns to the start of the line, so each draw overwrites the previous bar.
    err_ << '\r' << statusLabel_ << " [" << std::string(static_cast<size_t>(filled), '#') // clamped to 0..BarWidth
         << std::string(static_cast<size_t>(BarWidth - filled), ' ')
         << "] " << bar_.position << '/' << bar_.high << std::flush;
}

void ConsoleUi::SetReportText(const std::string& text) {
    report_ = text;
    Emit({{"event", "report"}, {"text", text}});
}

void ConsoleUi::SetDeviceName(const std::string& text) { Emit({{"event", "deviceName"}, {"text", text}}); }

void ConsoleUi::SetDeviceList(const std::vector<std::string>& entries, int selected) {
    Emit({{"event", "deviceList"}, {"entries", entries}, {"selected", selected}});
}

void ConsoleUi::SetDriverList(const std::string& label, const std::vector<std::string>& entries, int selected) {
    // Kept so the driver action can check its argument against the entries and move the selection.
    driverLabel_ = label;
    driverEntries_ = entries;
    Emit({{"event", "driverList"}, {"label", label}, {"entries", entries}, {"selected", selected}});
}

void ConsoleUi::ConsoleLine(std::string_view text) {
    if (json_) {
        Emit({{"event", "console"}, {"text", std::string(text)}});
        return;
    }
    out_ << text;
    // Adds a newline only when the text does not already end with one.
    if (text.empty() || text.back() != '\n') out_ << '\n';
    out_ << std::flush;
}

} // namespace kestrel::cli
