#pragma once
#include <QPointer>

#include "gui/StatusDialog.h"
#include "ui/Ui.h"

namespace kestrel::gui {

class MainDialog;

// The Ui of the Qt window: modal message boxes, the status window and the main window's fields.
class QtUi : public ui::Ui {
public:
    explicit QtUi(MainDialog& dialog);
    ~QtUi() override;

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

    // The status window of the current or last sequence; null before the first one.
    StatusDialog* Status() const { return status_; }

private:
    StatusDialog& CurrentStatus();

    MainDialog& dialog_;
    QPointer<StatusDialog> status_; // a child of the main window, which may go first
};

} // namespace kestrel::gui
