#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include <QObject>

#include "ui/Ui.h"

namespace kestrel::gui {

// The session's way to the window's Ui from any thread. Created on the window's thread. A call
// made on that thread is carried out at once, as before; a call made on another thread (the job
// thread) is handed to the window's event loop and the calling thread waits until it has been
// carried out there. Every call therefore keeps its place: the status window's texts and bar, the
// report and the boxes reach the operator in the order the job made them, and a message box holds
// the job until the operator closes it.
class WindowThreadUi : public QObject, public ui::Ui {
    Q_OBJECT
public:
    explicit WindowThreadUi(ui::Ui& window, QObject* parent = nullptr);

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
    // A call waiting for the window's thread; it lives on the calling thread's stack.
    struct Request {
        const std::function<void()>* call;
        bool done = false;
    };

    void OnWindowThread(const std::function<void()>& call);
    // Posted once per request; carries out the waiting calls in the order they came.
    Q_INVOKABLE void CarryOut();

    ui::Ui& window_;
    const std::thread::id windowThread_;
    // The handover: requests, and their completion, pass under this lock.
    std::mutex mutex_;
    std::condition_variable carriedOut_;
    std::deque<Request*> waiting_;
};

} // namespace kestrel::gui
