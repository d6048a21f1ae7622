#pragma once
#include <functional>
#include <thread>

#include <QObject>

namespace kestrel::gui {

// Runs the window's firmware jobs, one at a time, on a thread of their own, so that the window's
// event loop keeps running (and the window keeps being drawn) while a job waits for the device.
// Lives on the window's thread; Ended is emitted there once the job's thread has been joined, so
// that everything the job did is seen by the window's thread from then on.
class JobThread : public QObject {
    Q_OBJECT
public:
    explicit JobThread(QObject* parent = nullptr);
    // A running job is never cut off: this waits for its end, with the event loop turning so that
    // the job's calls into the window are still carried out.
    ~JobThread() override;

    // Starts job on the job thread; false (and nothing starts) while another job runs.
    bool Start(std::function<void()> job);
    bool Running() const { return running_; }
    // Returns once the running job, if any, has ended (Ended has been emitted).
    void WaitForEnd();

Q_SIGNALS:
    void Ended();

private:
    // Posted by the job's thread as its last act; runs on the window's thread.
    Q_INVOKABLE void Finish();

    std::thread thread_;
    bool running_ = false; // read and written on the window's thread only
};

} // namespace kestrel::gui
