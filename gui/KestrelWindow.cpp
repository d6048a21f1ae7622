/*
 * Builds the window's parts in declaration order, each taking the one before, and on destruction
 * waits for any running job first.
 */
#include "gui/KestrelWindow.h"

namespace kestrel::gui {

KestrelWindow::KestrelWindow(platform::Platform& platform, const std::filesystem::path& workDir,
                             MainDialogOptions options)
    : dialog_(options), ui_(dialog_), windowThreadUi_(ui_), session_(platform, windowThreadUi_, workDir),
      logic_(session_) {
    dialog_.Attach(logic_);
}

KestrelWindow::~KestrelWindow() { dialog_.WaitForJobEnd(); }

} // namespace kestrel::gui
