#pragma once
#include <functional>
#include <string>
#include <vector>

#include <QDialog>

#include "gui/DialogUnits.h"
#include "gui/JobThread.h"

class QComboBox;
class QPushButton;

namespace kestrel::app {
class MainWindow;
}

namespace kestrel::gui {

struct MainDialogOptions {
    bool selfDriverBoxEnabled = false; // --enable-self-driver
    // The emulated machine's re-plug; its button is offered only when this is set.
    std::function<void()> replug;
};

// The main window: every control of the dialog template at its dialog-unit geometry, with the
// control id as the widget's object name. The window's logic (app::MainWindow) handles the
// clicks once attached; what the logic shows comes back through the Show* calls.
//
// The firmware buttons (WIN9xISP, WIN9xVER) run their handlers on the job thread. Until the job
// ends the window looks as it did but takes no input (clicks and keys are dropped, not kept for
// later), and a request to close it is carried out only once the job has ended.
class MainDialog : public QDialog {
    Q_OBJECT
public:
    explicit MainDialog(MainDialogOptions options, QWidget* parent = nullptr);
    ~MainDialog() override;

    void Attach(app::MainWindow& window);

    // Filled by the logic. The lists show their entries sorted; selected names entries[selected]
    // (-1: none). None of these fires a change handler.
    void ShowReport(const std::string& text);
    void ShowDeviceName(const std::string& text);
    void ShowDeviceList(const std::vector<std::string>& entries, int selected);
    void ShowDriverList(const std::string& label, const std::vector<std::string>& entries, int selected);

    const DialogUnits& Units() const { return units_; }

    // True from a firmware button's click until its job has ended and the window takes input
    // again.
    bool JobRunning() const { return jobs_.Running(); }
    // Returns once a running job has ended, keeping the event loop turning meanwhile.
    void WaitForJobEnd() { jobs_.WaitForEnd(); }

protected:
    // Closing the window by its frame or with Escape ends it as Close does.
    void reject() override;
    // While a job runs: drops the operator's input to every window but the job's modal boxes.
    bool eventFilter(QObject* target, QEvent* event) override;

private:
    void BuildControls();
    void AddReplugButton();
    void ConnectHandlers();
    void CloseWindow();
    void RunJob(std::function<void()> handler);
    void JobDone();
    static void FillList(QComboBox& list, const std::vector<std::string>& entries, int selected);

    MainDialogOptions options_;
    DialogUnits units_;
    app::MainWindow* window_ = nullptr;
    bool closed_ = false;
    JobThread jobs_;
    // A close asked for while a job ran, carried out at its end.
    enum class PendingClose { None, Accept, Reject };
    PendingClose pendingClose_ = PendingClose::None;
};

} // namespace kestrel::gui
