#pragma once
#include <functional>
#include <string>
#include <vector>

#include <QDialog>

#include "gui/DialogUnits.h"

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
class MainDialog : public QDialog {
    Q_OBJECT
public:
    explicit MainDialog(MainDialogOptions options, QWidget* parent = nullptr);

    void Attach(app::MainWindow& window);

    // Filled by the logic. The lists show their entries sorted; selected names entries[selected]
    // (-1: none). None of these fires a change handler.
    void ShowReport(const std::string& text);
    void ShowDeviceName(const std::string& text);
    void ShowDeviceList(const std::vector<std::string>& entries, int selected);
    void ShowDriverList(const std::string& label, const std::vector<std::string>& entries, int selected);

    const DialogUnits& Units() const { return units_; }

protected:
    // Closing the window by its frame or with Escape ends it as Close does.
    void reject() override;

private:
    void BuildControls();
    void AddReplugButton();
    void ConnectHandlers();
    void CloseWindow();
    static void FillList(QComboBox& list, const std::vector<std::string>& entries, int selected);

    MainDialogOptions options_;
    DialogUnits units_;
    app::MainWindow* window_ = nullptr;
    bool closed_ = false;
};

} // namespace kestrel::gui
