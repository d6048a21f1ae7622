#pragma once
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ui/ProgressBar.h"
#include "ui/Ui.h"

namespace kestrel::cli {

// The window as a console. With json every event is one JSON line on out; otherwise boxes go to
// err as "KIND: TEXT", the report text is kept for the end, and on a terminal a progress bar
// with the status line is drawn on err.
class ConsoleUi : public ui::Ui {
public:
    ConsoleUi(std::ostream& out, std::ostream& err, bool json, bool progressOnTerminal);

    void MessageBox(ui::BoxKind kind, const std::string& caption, const std::string& text) override;
    void StatusCreate() override;
    void StatusSetRange(uint16_t low, uint16_t high) override;
    void StatusShow() override;
    void StatusSetText(const std::string& text, bool label) override;
    void StatusSetStep(int step) override;
    void StatusStepIt() override;
    void StatusHide() override;
    void SetReportText(const std::string& text) override;
    void SetDeviceName(const std::string& text) override;
    void SetDeviceList(const std::vector<std::string>& entries, int selected) override;
    void SetDriverList(const std::string& label, const std::vector<std::string>& entries, int selected) override;

    // A diagnostic console line of the platform.
    void ConsoleLine(std::string_view text);
    // One event line (json mode only).
    void Emit(const nlohmann::ordered_json& event);

    bool Json() const { return json_; }
    int CountedBoxes() const { return countedBoxes_; }
    const std::string& ReportText() const { return report_; }
    const std::string& DriverLabel() const { return driverLabel_; }
    const std::vector<std::string>& DriverEntries() const { return driverEntries_; }

private:
    void DrawProgress();

    std::ostream& out_;
    std::ostream& err_;
    bool json_;
    bool progressOnTerminal_;
    int countedBoxes_ = 0;
    std::string report_;
    std::string driverLabel_;
    std::vector<std::string> driverEntries_;
    ui::ProgressBar bar_;
    std::string statusLabel_;
    bool statusVisible_ = false;
};

// One JSON line. Texts are single-byte: each byte is written as the character of the same code
// (device strings and DEVICE.TXT may hold any byte), so no byte is lost or replaced.
std::string JsonLine(const nlohmann::ordered_json& event);

} // namespace kestrel::cli
