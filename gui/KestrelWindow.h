#pragma once
#include <filesystem>

#include "app/MainWindow.h"
#include "app/Session.h"
#include "gui/MainDialog.h"
#include "gui/QtUi.h"
#include "gui/WindowThreadUi.h"
#include "platform/Platform.h"

namespace kestrel::gui {

// The window program's parts wired together: the dialog, the Ui that writes into it, the session
// (whose Ui reaches the dialog's from the job thread too) and the window's logic handling the
// dialog's clicks.
class KestrelWindow {
public:
    KestrelWindow(platform::Platform& platform, const std::filesystem::path& workDir, MainDialogOptions options);
    // A firmware job still running ends first: it uses the session and the Ui.
    ~KestrelWindow();

    // Start-up: its boxes (the update data first) come before the window is shown. False when
    // the system is refused.
    bool Start() { return logic_.OnInit(); }

    MainDialog& Dialog() { return dialog_; }
    QtUi& Ui() { return ui_; }
    app::Session& Session() { return session_; }
    app::MainWindow& Logic() { return logic_; }

private:
    MainDialog dialog_;
    QtUi ui_;
    WindowThreadUi windowThreadUi_;
    app::Session session_;
    app::MainWindow logic_;
};

} // namespace kestrel::gui
