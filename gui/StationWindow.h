#pragma once
#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <QDialog>

#include "app/Station.h"

class QLabel;
class QTableWidget;

namespace kestrel::gui {

// The production bench's window: one row per socket (the reader's first drive letter, its serial
// string, its state with the progress, the serial number written or the box's text, and the
// socket's tallies), the bench's tallies below. The bench runs on a thread of its own and looks for
// readers once a second; every change reaches the table through the window's event loop. Close
// lets running jobs finish (the window stays drawn meanwhile), then closes.
class StationWindow : public QDialog {
    Q_OBJECT
public:
    StationWindow(platform::Platform& platform, app::Station::Options options, QWidget* parent = nullptr);
    ~StationWindow() override;

    // Starts the bench: until Close, or until every present reader has had its job (untilIdle).
    void Start(bool untilIdle);
    // True once the bench's thread has ended (after untilIdle's pass, or after Close).
    bool Idle() const { return idle_.load(); }

    QTableWidget* Table() const { return table_; }
    QLabel* Tallies() const { return tallies_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    // On the window's thread: shows the changes the jobs queued.
    Q_INVOKABLE void Drain();
    void Show(const app::SocketState& state); // on the window's thread
    void Stop();

    app::Station station_;
    QTableWidget* table_ = nullptr;
    QLabel* tallies_ = nullptr;
    std::map<std::string, int> rows_;
    std::mutex pendingMutex_;
    std::deque<app::SocketState> pending_;
    std::thread bench_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> idle_{true};
};

} // namespace kestrel::gui
