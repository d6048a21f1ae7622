/*
 * Records every Ui call into public fields that a test reads after the run: message boxes with
 * whether the status window was showing, each status-window operation as a short string, and the
 * last text given to the report, device and driver controls. StatusCreate resets the progress bar
 * and the status label and text, so each status window starts fresh, while boxes and statusOps
 * keep growing across windows. StepTotal and BoxTexts read those two lists back in summary form.
 */
#pragma once
#include <string>
#include <vector>

#include "ui/ProgressBar.h"
#include "ui/Ui.h"

namespace kestrel::testing {

// A Ui that records everything shown, for tests of the layers below the front ends.
class RecordingUi : public ui::Ui {
public:
    struct Box {
        ui::BoxKind kind;
        std::string caption;
        std::string text;
        bool overStatus = false; // the status window was shown when the box came
    };

    std::vector<Box> boxes;
    std::vector<std::string> statusOps; // "create", "range 0 15", "show", "label ...", "text ...", "step 3", "hide"
    ui::ProgressBar bar;
    bool statusExists = false;
    bool statusVisible = false;
    // Counts StatusCreate calls; statusExists never returns to false, since StatusHide clears only
    // statusVisible.
    int statusCreated = 0;
    std::string statusLabel;
    std::string statusText;
    std::string report;
    std::string deviceName;
    std::vector<std::string> deviceList;
    // Stays -1 until SetDeviceList is called; driverSelected works the same way with
    // SetDriverList.
    int deviceSelected = -1;
    std::string driverLabel;
    std::vector<std::string> driverList;
    int driverSelected = -1;
    // Counts every SetReportText call, even when the text repeats; report keeps only the last
    // text.
    int reportSets = 0;

    void MessageBox(ui::BoxKind kind, const std::string& caption, const std::string& text) override {
        // Takes statusVisible at the moment of the call, so a box shown after StatusHide records
        // false.
        boxes.push_back({kind, caption, text, statusVisible});
    }
    void StatusCreate() override {
        statusOps.push_back("create");
        statusExists = true;
        statusVisible = false;
        ++statusCreated;
        bar = ui::ProgressBar{};
        // These defaults return at each create, so a label or text set in an earlier window does
        // not carry over.
        statusLabel = "Static";
        statusText = "TEXT";
    }
    void StatusSetRange(uint16_t low, uint16_t high) override {
        statusOps.push_back("range " + std::to_string(low) + " " + std::to_string(high));
        bar.SetRange(low, high);
    }
    void StatusShow() override {
        statusOps.push_back("show");
        statusVisible = true;
    }
    void StatusSetText(const std::string& text, bool label) override {
        statusOps.push_back(std::string(label ? "label " : "text ") + text);
        (label ? statusLabel : statusText) = text;
    }
    // Records no operation; the size only appears in the next "step N" entry.
    void StatusSetStep(int step) override { bar.SetStep(step); }
    void StatusStepIt() override {
        // Logs the bar's step size before stepping, so "step 3" means the bar moved by 3.
        statusOps.push_back("step " + std::to_string(bar.step));
        bar.StepIt();
    }
    void StatusHide() override {
        statusOps.push_back("hide");
        statusVisible = false;
    }
    void SetReportText(const std::string& text) override {
        report = text;
        ++reportSets;
    }
    void SetDeviceName(const std::string& text) override { deviceName = text; }
    void SetDeviceList(const std::vector<std::string>& entries, int selected) override {
        deviceList = entries;
        deviceSelected = selected;
    }
    void SetDriverList(const std::string& label, const std::vector<std::string>& entries, int selected) override {
        driverLabel = label;
        driverList = entries;
        driverSelected = selected;
    }

    // How far the bar was stepped in all, over every status window shown.
    int StepTotal() const {
        int total = 0;
        // rfind at position 0 tests for a prefix, so only StatusStepIt entries count; "step 3",
        // "step 3", "hide" give 6.
        for (const auto& op : statusOps)
            if (op.rfind("step ", 0) == 0) total += std::stoi(op.substr(5));
        return total;
    }

    // Texts in the order shown, without kind or caption.
    std::vector<std::string> BoxTexts() const {
        std::vector<std::string> out;
        for (const auto& b : boxes) out.push_back(b.text);
        return out;
    }
};

} // namespace kestrel::testing
