#include "gui/JobThread.h"

#include <QEventLoop>
#include <QThread>

namespace kestrel::gui {

JobThread::JobThread(QObject* parent) : QObject(parent) {}

JobThread::~JobThread() { WaitForEnd(); }

bool JobThread::Start(std::function<void()> job) {
    if (Running()) return false;
    thread_ = QThread::create(std::move(job));
    thread_->setObjectName(QStringLiteral("kestrel-job"));
    // finished comes from the job's thread; this object lives on the window's, so Finish runs
    // there, after every call the job handed to the window before it ended.
    connect(thread_, &QThread::finished, this, &JobThread::Finish);
    thread_->start();
    return true;
}

void JobThread::Finish() {
    if (thread_ == nullptr) return;
    thread_->wait();
    delete thread_;
    thread_ = nullptr;
    emit Ended();
}

void JobThread::WaitForEnd() {
    if (!Running()) return;
    QEventLoop loop;
    connect(this, &JobThread::Ended, &loop, &QEventLoop::quit);
    // Input stays with the window, which ignores it during a job; the job's own calls (its boxes
    // among them) are carried out.
    if (Running()) loop.exec();
}

} // namespace kestrel::gui
