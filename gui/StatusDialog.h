#pragma once
#include <cstdint>
#include <string>

#include <QDialog>

#include "gui/DialogUnits.h"
#include "ui/ProgressBar.h"

class QLabel;
class QProgressBar;

namespace kestrel::gui {

// "PROCESS STATUS DIALOG": the modeless window a firmware sequence shows while it talks to the
// device. Hidden when created. The sequence runs on the job thread and its calls reach this window
// through the window's event loop, which keeps running; each change is still painted at once, so
// that every step of the bar and every text is drawn even when the next one follows quickly.
class StatusDialog : public QDialog {
    Q_OBJECT
public:
    explicit StatusDialog(QWidget* owner);

    void SetRange(uint16_t low, uint16_t high);
    void SetStep(int step);
    void StepIt();
    void SetText(const std::string& text, bool label);
    void ShowWindow();
    void HideWindow();

    int Position() const { return bar_.position; }

private:
    void BuildControls();
    void ShowBar();
    void Paint();

    DialogUnits units_;
    ui::ProgressBar bar_;
    QLabel* text_ = nullptr;
    QLabel* status_ = nullptr;
    QProgressBar* progress_ = nullptr;
};

} // namespace kestrel::gui
