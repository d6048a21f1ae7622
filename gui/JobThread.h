#pragma once
#include <functional>

#include <QObject>

class QThread;

namespace kestrel::gui {

// Runs the window's firmware jobs, one at a time, on a thread of their own, so that the window's
// event loop keeps running (and the window keeps being drawn) while a job waits for the device.
// Lives on the window's thread; Ended is emitted there once the job's thread has finished.
class JobThread : public QObject {
    Q_OBJECT
public:
    explicit JobThread(QObject* parent = nullptr);
    // A running job is never cut off: this waits for its end, with the event loop turning so that
    // the job's calls into the window are still carried out.
    ~JobThread() override;

    // Starts job on the job thread; false (and nothing starts) while another job runs.
    bool Start(std::function<void()> job);
    bool Running() const { return thread_ != nullptr; }
    // Returns once the running job, if any, has ended (Ended has been emitted).
    void WaitForEnd();

signals:
    void Ended();

private:
    void Finish();

    QThread* thread_ = nullptr;
};

} // namespace kestrel::gui
