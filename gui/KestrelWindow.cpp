#include "gui/KestrelWindow.h"

namespace kestrel::gui {

KestrelWindow::KestrelWindow(platform::Platform& platform, const std::filesystem::path& workDir,
                             MainDialogOptions options)
    : dialog_(options), ui_(dialog_), session_(platform, ui_, workDir), logic_(session_) {
    dialog_.Attach(logic_);
}

} // namespace kestrel::gui
