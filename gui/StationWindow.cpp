/*
 * Shows a production bench as a table of socket rows with the bench's tallies below. The station
 * runs on bench_, a thread started by Start. It reports each socket change through a callback that
 * appends to pending_ under pendingMutex_ and queues a Drain call. Drain hands the changes to Show
 * on the window's thread. stop_ asks the run to end, and idle_ turns true once the run returns.
 * closeEvent keeps refusing the close and retrying until then.
 */
#include "gui/StationWindow.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "gui/Latin1Text.h"
#include "gui/WindowIcon.h"

namespace kestrel::gui {
namespace {

// ColumnCount, as the last enumerator, equals the number of columns, six.
enum Column { SocketColumn, ReaderColumn, StateColumn, ResultColumn, PassedColumn, FailedColumn, ColumnCount };

QString StateText(const app::SocketState& s) {
    switch (s.phase) {
    case app::SocketState::Phase::Waiting: return QStringLiteral("waiting");
    case app::SocketState::Phase::Programming: return QStringLiteral("programming %1%").arg(s.percent);
    case app::SocketState::Phase::Passed: return QStringLiteral("passed, unplug");
    case app::SocketState::Phase::Failed: return QStringLiteral("failed, unplug");
    }
    return {};
}

} // namespace

StationWindow::StationWindow(platform::Platform& platform, app::Station::Options options, QWidget* parent)
    : QDialog(parent),
      station_(platform, std::move(options), [this](const app::SocketState& state) {
          // From a job's thread: the change waits in the queue, and the window's thread takes it from
          // there, in the order of the calls. The handover is a std::mutex, which the thread checker
          // sees; the wake-up names the slot, so nothing of ours travels through Qt's queue.
          {
              std::lock_guard lock(pendingMutex_);
              pending_.push_back(state);
          }
          // Drain is invoked by name, which works because it is Q_INVOKABLE. The queued call runs
          // it on the window's thread, and a later queued call may find the queue already emptied.
          QMetaObject::invokeMethod(this, "Drain", Qt::QueuedConnection);
      }) {
    setWindowTitle(QStringLiteral("[ Kestrel ] Production bench"));
    setWindowIcon(KestrelIcon());
    auto* layout = new QVBoxLayout(this);
    table_ = new QTableWidget(0, ColumnCount, this);
    table_->setObjectName(QStringLiteral("sockets"));
    table_->setHorizontalHeaderLabels({QStringLiteral("Socket"), QStringLiteral("Reader"), QStringLiteral("State"),
                                       QStringLiteral("Serial number written / box"), QStringLiteral("Passed"),
                                       QStringLiteral("Failed")});
    table_->verticalHeader()->hide();
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table_->horizontalHeader()->setSectionResizeMode(ResultColumn, QHeaderView::Stretch);
    layout->addWidget(table_);
    tallies_ = new QLabel(this);
    tallies_->setObjectName(QStringLiteral("tallies"));
    layout->addWidget(tallies_);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("close"));
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    layout->addWidget(close, 0, Qt::AlignRight);
    resize(760, 360);
    // A state with an empty socket adds no row and only fills the tallies line.
    Show({});
}

// The thread uses station_ and the window, so it is joined before the members are destroyed.
StationWindow::~StationWindow() { Stop(); }

void StationWindow::Start(bool untilIdle) {
    // idle_ turns false before the thread is created, so a second Start in the meantime returns at
    // once.
    if (!idle_.load()) return;
    idle_.store(false);
    stop_.store(false);
    bench_ = std::thread([this, untilIdle] {
        station_.Run(stop_, untilIdle);
        idle_.store(true);
    });
}

void StationWindow::Stop() {
    stop_.store(true);
    if (bench_.joinable()) bench_.join();
}

void StationWindow::closeEvent(QCloseEvent* event) {
    // Set first so the running station sees the request through the flag passed to Run.
    stop_.store(true);
    if (idle_.load()) {
        Stop();
        event->accept();
        return;
    }
    // Running jobs finish first (a loader is never cut off mid-transfer); the window stays drawn.
    event->ignore();
    tallies_->setText(tallies_->text() + QStringLiteral("  - closing when the running jobs end"));
    // Each retry comes back through closeEvent, so the window closes on the first retry after
    // idle_ is set.
    QTimer::singleShot(50, this, &QDialog::close);
}

// Escape closes as Close does.
void StationWindow::reject() { close(); }

void StationWindow::Drain() {
    std::deque<app::SocketState> changes;
    {
        std::lock_guard lock(pendingMutex_);
        // Swapping under the lock keeps it held only briefly; the rows are updated outside it, so
        // job threads are not kept waiting on drawing.
        changes.swap(pending_);
    }
    for (const auto& state : changes) Show(state);
}

void StationWindow::Show(const app::SocketState& s) {
    if (!s.socket.empty()) {
        auto found = rows_.find(s.socket);
        if (found == rows_.end()) {
            // Rows stay in the order of the sockets' names.
            int row = 0;
            for (auto& [name, index] : rows_) {
                if (name < s.socket) ++row;
                else ++index;
            }
            table_->insertRow(row);
            for (int c = 0; c < ColumnCount; ++c) table_->setItem(row, c, new QTableWidgetItem);
            found = rows_.emplace(s.socket, row).first;
        }
        const int row = found->second;
        table_->item(row, SocketColumn)->setText(ToQString(s.socket));
        table_->item(row, ReaderColumn)->setText(ToQString(s.readerSerial));
        table_->item(row, StateColumn)->setText(StateText(s));
        // A passed socket shows the serial number written, a failed one the box's text, and other
        // phases nothing.
        const std::string result = s.phase == app::SocketState::Phase::Passed   ? s.serialWritten
                                   : s.phase == app::SocketState::Phase::Failed ? s.text
                                                                                : std::string();
        table_->item(row, ResultColumn)->setText(ToQString(result));
        table_->item(row, PassedColumn)->setText(QString::number(s.passed));
        table_->item(row, FailedColumn)->setText(QString::number(s.failed));
        const QColor shade = s.phase == app::SocketState::Phase::Passed   ? QColor(0xd8, 0xf0, 0xd8)
                             : s.phase == app::SocketState::Phase::Failed ? QColor(0xf6, 0xd6, 0xd6)
                                                                          : QColor(Qt::white);
        for (int c = 0; c < ColumnCount; ++c) table_->item(row, c)->setBackground(shade);
    }
    tallies_->setText(QStringLiteral("Bench: %1 passed, %2 failed").arg(station_.Passed()).arg(station_.Failed()));
}

} // namespace kestrel::gui
