#include "gui/QtUi.h"

#include "gui/MainDialog.h"
#include "gui/MessageBoxes.h"

namespace kestrel::gui {

QtUi::QtUi(MainDialog& dialog) : dialog_(dialog) {}

QtUi::~QtUi() { delete status_; }

void QtUi::MessageBox(ui::BoxKind kind, const std::string& caption, const std::string& text) {
    // Start-up boxes come before the main window is shown: those stand on their own in the middle
    // of the screen instead of around a window that is not there yet.
    MakeMessageBox(kind, caption, text, dialog_.isVisible() ? &dialog_ : nullptr)->exec();
}

// Each sequence gets a window of its own; the previous one is hidden already and nothing shows
// it again.
void QtUi::StatusCreate() {
    delete status_;
    status_ = new StatusDialog(&dialog_);
}

// A sequence always creates its window first; should one not, it still gets a window to draw on.
StatusDialog& QtUi::CurrentStatus() {
    if (!status_) StatusCreate();
    return *status_;
}

void QtUi::StatusSetRange(uint16_t low, uint16_t high) { CurrentStatus().SetRange(low, high); }
void QtUi::StatusShow() { CurrentStatus().ShowWindow(); }
void QtUi::StatusSetText(const std::string& text, bool label) { CurrentStatus().SetText(text, label); }
void QtUi::StatusSetStep(int step) { CurrentStatus().SetStep(step); }
void QtUi::StatusStepIt() { CurrentStatus().StepIt(); }
void QtUi::StatusHide() { CurrentStatus().HideWindow(); }

void QtUi::SetReportText(const std::string& text) { dialog_.ShowReport(text); }
void QtUi::SetDeviceName(const std::string& text) { dialog_.ShowDeviceName(text); }
void QtUi::SetDeviceList(const std::vector<std::string>& entries, int selected) {
    dialog_.ShowDeviceList(entries, selected);
}
void QtUi::SetDriverList(const std::string& label, const std::vector<std::string>& entries, int selected) {
    dialog_.ShowDriverList(label, entries, selected);
}

} // namespace kestrel::gui
