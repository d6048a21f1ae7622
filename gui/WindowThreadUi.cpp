#include "gui/WindowThreadUi.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

namespace kestrel::gui {

WindowThreadUi::WindowThreadUi(ui::Ui& window, QObject& owner) : window_(window), owner_(owner) {}

void WindowThreadUi::OnWindowThread(const std::function<void()>& call) {
    if (QThread::currentThread() == owner_.thread()) {
        call();
        return;
    }
    // The window's thread runs the call from its event loop, after everything handed over before
    // it; this thread waits for its end (the call's arguments live on this thread's stack).
    QMetaObject::invokeMethod(&owner_, call, Qt::BlockingQueuedConnection);
}

void WindowThreadUi::MessageBox(ui::BoxKind kind, const std::string& caption, const std::string& text) {
    OnWindowThread([&] { window_.MessageBox(kind, caption, text); });
}

void WindowThreadUi::StatusCreate() {
    OnWindowThread([&] { window_.StatusCreate(); });
}
void WindowThreadUi::StatusSetRange(uint16_t low, uint16_t high) {
    OnWindowThread([&] { window_.StatusSetRange(low, high); });
}
void WindowThreadUi::StatusShow() {
    OnWindowThread([&] { window_.StatusShow(); });
}
void WindowThreadUi::StatusSetText(const std::string& text, bool label) {
    OnWindowThread([&] { window_.StatusSetText(text, label); });
}
void WindowThreadUi::StatusSetStep(int step) {
    OnWindowThread([&] { window_.StatusSetStep(step); });
}
void WindowThreadUi::StatusStepIt() {
    OnWindowThread([&] { window_.StatusStepIt(); });
}
void WindowThreadUi::StatusHide() {
    OnWindowThread([&] { window_.StatusHide(); });
}

void WindowThreadUi::SetReportText(const std::string& text) {
    OnWindowThread([&] { window_.SetReportText(text); });
}
void WindowThreadUi::SetDeviceName(const std::string& text) {
    OnWindowThread([&] { window_.SetDeviceName(text); });
}
void WindowThreadUi::SetDeviceList(const std::vector<std::string>& entries, int selected) {
    OnWindowThread([&] { window_.SetDeviceList(entries, selected); });
}
void WindowThreadUi::SetDriverList(const std::string& label, const std::vector<std::string>& entries, int selected) {
    OnWindowThread([&] { window_.SetDriverList(label, entries, selected); });
}

} // namespace kestrel::gui
