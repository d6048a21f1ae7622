#pragma once
#include <functional>

#include "ui/Ui.h"

class QObject;

namespace kestrel::gui {

// The session's way to the window's Ui from any thread. A call made on the window's own thread is
// carried out at once, as before; a call made on the job thread is handed to the window's event
// loop and the job thread waits until it has been carried out there. Every call therefore keeps
// its place: the status window's texts and bar, the report and the boxes reach the operator in
// the order the job made them, and a message box holds the job until the operator closes it.
class WindowThreadUi : public ui::Ui {
public:
    // window: the Ui that draws; owner: an object living on the window's thread for as long as
    // this Ui is used.
    WindowThreadUi(ui::Ui& window, QObject& owner);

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

private:
    void OnWindowThread(const std::function<void()>& call);

    ui::Ui& window_;
    QObject& owner_;
};

} // namespace kestrel::gui
