#include "gui/JobThread.h"

#include <QEventLoop>
#include <QMetaObject>

namespace kestrel::gui {

JobThread::JobThread(QObject* parent) : QObject(parent) {}

JobThread::~JobThread() { WaitForEnd(); }

bool JobThread::Start(std::function<void()> job) {
    if (running_) return false;
    running_ = true;
    thread_ = std::thread([this, job = std::move(job)] {
        job();
        // The event carries nothing of the job's; Finish joins this thread before anything else.
        QMetaObject::invokeMethod(this, "Finish", Qt::QueuedConnection);
    });
    return true;
}

void JobThread::Finish() {
    thread_.join();
    running_ = false;
    Q_EMIT Ended();
}

void JobThread::WaitForEnd() {
    if (!running_) return;
    QEventLoop loop;
    connect(this, &JobThread::Ended, &loop, &QEventLoop::quit);
    // Input stays with the windows, which ignore it during a job; the job's own calls (its boxes
    // among them) are carried out.
    loop.exec();
}

} // namespace kestrel::gui
