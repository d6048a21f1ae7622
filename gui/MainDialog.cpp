/*
 * Lays out the main dialog from the control template, converting dialog units to pixels through a
 * scale measured from the dialog font, and wires each button and list to the attached window
 * logic. Firmware buttons hand their handler to a JobThread. While the job runs, an
 * application-wide event filter drops operator input to every non-modal window. Closes asked for
 * meanwhile are recorded in pendingClose_ and carried out by JobDone when the thread reports its
 * end. The Show* calls refill fields and lists with signals blocked.
 */
#include "gui/MainDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>

#include "app/MainWindow.h"
#include "gui/Latin1Text.h"
#include "gui/MainDialogControls.h"
#include "gui/SortedEntries.h"
#include "gui/WindowIcon.h"
#include "ui/Texts.h"

namespace kestrel::gui {

namespace {

// The strip below the dialog's own controls that holds the emulated machine's re-plug button.
constexpr DialogRect ReplugButtonRect{7, 258, 80, 14};
// Added to the template height only when the replug option is set, making room for the button at y
// 258, below the template's 255 units.
constexpr int ReplugStripHeight = 20;

// What an operator does with mouse, keyboard, pen or finger.
bool IsUserInput(QEvent::Type type) {
    // Only these event types are dropped during a job; paint, resize, timer and other events still
    // pass, so windows keep redrawing.
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
        return true;
    default:
        return false;
    }
}

// Creates the widget for one template entry; the switch has a case for every ControlKind.
QWidget* MakeControl(const ControlPlacement& placement, QWidget* parent) {
    const QString text = QString::fromLatin1(placement.text);
    switch (placement.kind) {
    case ControlKind::Label:
    case ControlKind::CentredLabel: {
        auto* label = new QLabel(text, parent);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setAlignment((placement.kind == ControlKind::CentredLabel ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop);
        return label;
    }
    case ControlKind::DropDownList:
        return new QComboBox(parent);
    case ControlKind::ReadOnlyEdit: {
        auto* edit = new QLineEdit(parent);
        edit->setReadOnly(true);
        return edit;
    }
    case ControlKind::CheckBox:
        return new QCheckBox(text, parent);
    case ControlKind::GroupFrame:
        return new QGroupBox(text, parent);
    case ControlKind::PushButton: {
        auto* button = new QPushButton(text, parent);
        // The template has no default button: Enter must not start a firmware job.
        button->setAutoDefault(false);
        return button;
    }
    case ControlKind::ReportField: {
        auto* report = new QPlainTextEdit(parent);
        report->setReadOnly(true);
        report->setFrameStyle(QFrame::Box | QFrame::Plain);
        // The report is aligned in columns: long lines scroll sideways instead of wrapping.
        report->setLineWrapMode(QPlainTextEdit::NoWrap);
        report->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        report->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        return report;
    }
    }
    return nullptr;
}

} // namespace

MainDialog::MainDialog(MainDialogOptions options, QWidget* parent) : QDialog(parent), options_(options) {
    setWindowTitle(QString::fromLatin1(MainDialogCaption));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setWindowIcon(KestrelIcon());
    setFont(DialogFont());
    // Every pixel size below comes from these units, so they must be measured after the dialog
    // font is set.
    units_ = MeasureDialogUnits(font());

    BuildControls();
    // JobDone runs when the job thread reports its end; it lifts the input filter and carries out
    // any close asked for meanwhile.
    connect(&jobs_, &JobThread::Ended, this, &MainDialog::JobDone);
    int height = units_.ToPixelsY(MainDialogSize.height);
    if (options_.replug) {
        AddReplugButton();
        height += units_.ToPixelsY(ReplugStripHeight);
    }
    // Width and height are converted separately, e.g. 255 units plus the 20-unit strip when replug
    // is set.
    setFixedSize(units_.ToPixelsX(MainDialogSize.width), height);
}

MainDialog::~MainDialog() {
    // Cleared before waiting so that a close recorded earlier is not carried out by JobDone during
    // destruction.
    pendingClose_ = PendingClose::None;
    WaitForJobEnd();
    qApp->removeEventFilter(this);
}

void MainDialog::BuildControls() {
    std::vector<QWidget*> frames;
    for (const auto& placement : MainDialogControls) {
        QWidget* control = MakeControl(placement, this);
        control->setObjectName(QString::fromLatin1(placement.id));
        QRect rect = units_.ToPixels(placement.rect);
        // A drop-down list's template height includes its opened list; closed, it is one line high.
        if (placement.kind == ControlKind::DropDownList) rect.setHeight(control->sizeHint().height());
        control->setGeometry(rect);
        if (placement.kind == ControlKind::GroupFrame) frames.push_back(control);
    }
    // Frames lie beneath the controls they surround, so they never take their clicks.
    for (QWidget* frame : frames) frame->lower();
    findChild<QCheckBox*>(ControlId::SelfDriverSel)->setEnabled(options_.selfDriverBoxEnabled);
}

void MainDialog::AddReplugButton() {
    auto* button = new QPushButton(QString::fromLatin1(ui::texts::ReplugButton), this);
    button->setObjectName(ControlId::Replug);
    button->setAutoDefault(false);
    button->setToolTip(QString::fromLatin1(ui::texts::ReplugButtonTip));
    button->setGeometry(units_.ToPixels(ReplugButtonRect));
}

void MainDialog::Attach(app::MainWindow& window) {
    // Handlers are connected only here, so clicks before Attach reach no logic; the logic is kept
    // by pointer and must outlive the dialog's connections.
    window_ = &window;
    ConnectHandlers();
}

void MainDialog::ConnectHandlers() {
    app::MainWindow& w = *window_;
    auto onClick = [this](const char* id, auto handler) {
        connect(findChild<QAbstractButton*>(id), &QAbstractButton::clicked, this, handler);
    };
    // Only these two go through RunJob; the rest run on the window's thread straight away.
    onClick(ControlId::Win9xIsp, [this, &w] { RunJob([&w] { w.OnIsp(); }); });
    onClick(ControlId::Win9xVer, [this, &w] { RunJob([&w] { w.OnVerify(); }); });
    onClick(ControlId::GetInfo, [&w] { w.RefreshDevices(); });
    onClick(ControlId::UserIspInfo, [&w] { w.OnUserIspInfo(); });
    onClick(ControlId::SelfDriverSel, [&w] { w.OnSelfDriverSel(); });
    onClick(ControlId::IspEna, [&w] { w.OnIspEna(); });
    onClick(ControlId::IspMsFw, [&w] { w.OnIspMsFw(); });
    onClick(ControlId::Close, [this] {
        // During a job, Close only records Accept; JobDone then calls CloseWindow and accept once
        // the thread has ended.
        if (JobRunning()) {
            pendingClose_ = PendingClose::Accept;
            return;
        }
        CloseWindow();
        accept();
    });
    if (options_.replug) {
        onClick(ControlId::Replug, [this, &w] {
            options_.replug();
            w.RefreshDevices();
        });
    }

    auto onChoice = [this](const char* id, auto handler) {
        auto* list = findChild<QComboBox*>(id);
        connect(list, &QComboBox::currentIndexChanged, this, [list, handler](int index) {
            // currentIndexChanged reports -1 when a list is emptied; that is not a choice, so the
            // handler is skipped.
            if (index >= 0) handler(ToStdString(list->itemText(index)));
        });
    };
    onChoice(ControlId::DriverList, [&w](const std::string& entry) { w.OnDriverSelect(entry); });
    onChoice(ControlId::DeviceList, [&w](const std::string& entry) { w.OnDeviceSel(entry); });
}

// The handler talks to the device for as long as the device takes; on the job thread it leaves the
// event loop free to draw the windows and carry out the handler's own calls into the window.
void MainDialog::RunJob(std::function<void()> handler) {
    // One job at a time: a click while one runs does nothing.
    if (JobRunning()) return;
    // Installed before the thread starts so that no input slips in; if Start fails, the filter
    // comes off again and the window stays usable.
    qApp->installEventFilter(this);
    if (!jobs_.Start(std::move(handler))) qApp->removeEventFilter(this);
}

void MainDialog::JobDone() {
    qApp->removeEventFilter(this);
    const PendingClose pending = pendingClose_;
    pendingClose_ = PendingClose::None;
    if (pending == PendingClose::Accept) {
        CloseWindow();
        accept();
    } else if (pending == PendingClose::Reject) {
        reject();
    }
}

bool MainDialog::eventFilter(QObject* target, QEvent* event) {
    if (!target->isWidgetType() || !IsUserInput(event->type())) return false;
    // The boxes a job shows are modal and take their answer; input to any other window is dropped.
    const QWidget* window = static_cast<QWidget*>(target)->window();
    // A click on the main dialog is dropped because that window is not modal. A click in a box the
    // job opened with exec passes.
    return !window->isModal();
}

void MainDialog::CloseWindow() {
    // The logic's OnClose runs at most once, whether the window ends through Close, the frame or
    // Escape; with no logic attached it is skipped.
    if (!closed_ && window_) window_->OnClose();
    closed_ = true;
}

void MainDialog::reject() {
    if (JobRunning()) {
        // An Accept recorded by Close is not overwritten by a later frame close or Escape, so the
        // dialog still ends accepted.
        if (pendingClose_ == PendingClose::None) pendingClose_ = PendingClose::Reject;
        return;
    }
    CloseWindow();
    QDialog::reject();
}

void MainDialog::ShowReport(const std::string& text) {
    findChild<QPlainTextEdit*>(ControlId::Report)->setPlainText(ToQString(text));
}

void MainDialog::ShowDeviceName(const std::string& text) {
    findChild<QLineEdit*>(ControlId::DeviceName)->setText(ToQString(text));
}

void MainDialog::ShowDeviceList(const std::vector<std::string>& entries, int selected) {
    FillList(*findChild<QComboBox*>(ControlId::DeviceList), entries, selected);
}

void MainDialog::ShowDriverList(const std::string& label, const std::vector<std::string>& entries, int selected) {
    findChild<QLabel*>(ControlId::DriverLabel)->setText(ToQString(label));
    FillList(*findChild<QComboBox*>(ControlId::DriverList), entries, selected);
}

void MainDialog::FillList(QComboBox& list, const std::vector<std::string>& entries, int selected) {
    // Blocking the list's signals keeps clear, addItems and setCurrentIndex from firing the change
    // handlers.
    const QSignalBlocker quiet(list);
    const QStringList sorted = SortedEntries(entries);
    list.clear();
    list.addItems(sorted);
    int position = -1;
    if (selected >= 0 && selected < static_cast<int>(entries.size()))
        position = static_cast<int>(sorted.indexOf(ToQString(entries[static_cast<size_t>(selected)])));
    list.setCurrentIndex(position);
}

} // namespace kestrel::gui
