/*
 * Forwards each Ui call to the wrapped window. It runs the call directly on the thread that built
 * this object, and otherwise queues it to that thread's event loop and blocks the caller until it
 * has run. Waiting requests sit in a deque under the mutex, and a queued CarryOut drains them in
 * arrival order, waking the callers through the condition variable.
 */
#include "gui/WindowThreadUi.h"

#include <QMetaObject>

namespace kestrel::gui {

WindowThreadUi::WindowThreadUi(ui::Ui& window, QObject* parent)
    : QObject(parent), window_(window), windowThread_(std::this_thread::get_id()) {}

void WindowThreadUi::OnWindowThread(const std::function<void()>& call) {
    // Running directly here is required: waiting on this thread would block the very event loop
    // that must run CarryOut.
    if (std::this_thread::get_id() == windowThread_) {
        call();
        return;
    }
    // The request (and the call's arguments, on this thread's stack) is handed over under the
    // lock, and taken back under it once the window's thread has carried it out.
    Request request{&call};
    std::unique_lock lock(mutex_);
    waiting_.push_back(&request);
    QMetaObject::invokeMethod(this, "CarryOut", Qt::QueuedConnection);
    // The predicate is needed because notify_all wakes every waiting caller, including those whose
    // own request is still pending.
    carriedOut_.wait(lock, [&] { return request.done; });
}

void WindowThreadUi::CarryOut() {
    std::unique_lock lock(mutex_);
    while (!waiting_.empty()) {
        Request* request = waiting_.front();
        waiting_.pop_front();
        // The lock is dropped while the call runs so other threads can keep queuing. Each request
        // posts its own CarryOut, so later posts may find the deque already drained and do
        // nothing.
        lock.unlock();
        // A box runs its own event loop here; the caller still waits, so nothing overtakes it.
        (*request->call)();
        lock.lock();
        request->done = true;
        carriedOut_.notify_all();
    }
}

void WindowThreadUi::MessageBox(ui::BoxKind kind, const std::string& caption, const std::string& text) {
    // Capturing by reference works because OnWindowThread returns only after the call has run, so
    // the arguments on the caller's stack outlive it.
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
