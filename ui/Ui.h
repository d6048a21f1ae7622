#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "ui/Texts.h"
#include "ui/UpdateLog.h"

namespace kestrel::ui {

enum class BoxKind { Warning, Information, Error, Plain };

// What the system shows to the operator. Implemented by the Qt window, by the command line and
// by a recorder in tests. Every call returns only when the operator has seen it (a modal box
// returns when it is closed).
class Ui {
public:
    virtual ~Ui() = default;

    virtual void MessageBox(BoxKind kind, const std::string& caption, const std::string& text) = 0;

    // The status window of the firmware sequences ("PROCESS STATUS DIALOG").
    virtual void StatusCreate() = 0;
    virtual void StatusSetRange(uint16_t low, uint16_t high) = 0;
    virtual void StatusShow() = 0;
    // label true: the status line beside the bar; false: the large text area.
    virtual void StatusSetText(const std::string& text, bool label) = 0;
    virtual void StatusSetStep(int step) = 0;
    virtual void StatusStepIt() = 0;
    virtual void StatusHide() = 0;

    // The main window's fields.
    virtual void SetReportText(const std::string& text) = 0;
    virtual void SetDeviceName(const std::string& text) = 0;
    virtual void SetDeviceList(const std::vector<std::string>& entries, int selected) = 0;
    virtual void SetDriverList(const std::string& label, const std::vector<std::string>& entries,
                               int selected) = 0;
};

// The three box kinds with their fixed captions (ui/Texts.h).
inline void ShowWarning(Ui& ui, const std::string& text) { ui.MessageBox(BoxKind::Warning, texts::ApplicationName, text); }
inline void ShowInformation(Ui& ui, const std::string& text) { ui.MessageBox(BoxKind::Information, texts::ApplicationName, text); }
inline void ShowError(Ui& ui, const std::string& text) { ui.MessageBox(BoxKind::Error, texts::ErrorCaption, text); }

// A failure shown as a box and written as a report line; the line may read differently.
inline void ShowErrorAndLog(Ui& ui, UpdateLog& log, const std::string& box, const std::string& line) {
    ShowError(ui, box);
    log.AppendLine(line);
}
inline void ShowErrorAndLog(Ui& ui, UpdateLog& log, const std::string& text) { ShowErrorAndLog(ui, log, text, text); }

// Advancing the bar by n, as the sequences do it.
inline void StatusAdvance(Ui& ui, int n) {
    ui.StatusSetStep(n);
    ui.StatusStepIt();
}

} // namespace kestrel::ui
