#include <cstdlib>
#include <string>
#include <thread>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include "app/PlatformFactory.h"
#include "gui/KestrelWindow.h"
#include "gui/StatusDialog.h"
#include "tests/gui/BoxCloser.h"
#include "tests/gui/HeldPlatform.h"
#include "tests/gui/JobWait.h"
#include "tests/support/TempDir.h"

namespace kestrel::gui {
namespace {

// Watches the status windows of the whole application: when they are shown, and how often their
// text area and bar are painted.
struct StatusWatcher : QObject {
    int shows = 0;
    int textPaints = 0;
    int barPaints = 0;

    StatusWatcher() { qApp->installEventFilter(this); }
    ~StatusWatcher() override { qApp->removeEventFilter(this); }

    bool eventFilter(QObject* target, QEvent* event) override {
        if (event->type() == QEvent::Show && qobject_cast<StatusDialog*>(target)) ++shows;
        if (event->type() == QEvent::Paint && qobject_cast<StatusDialog*>(target->parent())) {
            if (target->objectName() == "1019") ++textPaints;
            if (target->objectName() == "333") ++barPaints;
        }
        return false;
    }
};

// The README's demo: the project's demo images, on the built-in demo machine or another one.
struct DemoRun : ::testing::Test {
    testing::TempDir dir;
    app::RunningPlatform running;

    void SetUp() override {
        const std::string command = std::string("\"") + KESTREL_DEMO_IMAGES + "\" \"" + dir.Path().string() + "\" >/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
        Boot(std::string(app::DemoScenarioName));
    }
    void Boot(const std::filesystem::path& scenario) {
        app::StartOptions options;
        options.scenario = scenario;
        options.workDir = dir.Path();
        options.console = [](std::string_view) {};
        std::string error;
        running = app::MakePlatform(options, error);
        ASSERT_NE(running.platform, nullptr) << error;
    }
};

// Clicks and reads the main window as an operator does, waiting for the end of a job a click starts.
struct Operator {
    MainDialog& dialog;
    void Click(const char* id) {
        QTest::mouseClick(dialog.findChild<QAbstractButton*>(id), Qt::LeftButton);
        testing::WaitForJobEnd(dialog);
    }
    std::string Report() { return dialog.findChild<QPlainTextEdit*>("1021")->toPlainText().toStdString(); }
};

TEST_F(DemoRun, ProgrammingDrivesTheStatusWindowAndReplugBringsTheReaderBack) {
    KestrelWindow window(*running.platform, dir.Path(), {.replug = running.replug});
    MainDialog& dialog = window.Dialog();
    Operator op{dialog};

    testing::BoxCloser closer;
    ASSERT_TRUE(window.Start());
    dialog.show();
    const size_t startUpBoxes = closer.seen.size();

    StatusWatcher watcher;
    op.Click("1031");
    op.Click("3");
    for (size_t i = startUpBoxes; i < closer.seen.size(); ++i) ADD_FAILURE() << closer.seen[i].text.toStdString();
    EXPECT_NE(op.Report().find("Success Number Of ISP: 1"), std::string::npos) << op.Report();
    EXPECT_TRUE(window.Session().window.lastJobSucceeded);

    // Shown once, drawn again and again while the job ran inside the click, hidden at the end.
    EXPECT_EQ(watcher.shows, 1);
    EXPECT_GT(watcher.textPaints, 1);
    EXPECT_GT(watcher.barPaints, 1);
    ASSERT_NE(window.Ui().Status(), nullptr);
    EXPECT_FALSE(window.Ui().Status()->isVisible());
    EXPECT_GT(window.Ui().Status()->Position(), 0);

    // The reader stays in its loader, which tells nothing about the reader, until it is unplugged.
    const std::string identity = "Inq Product Name     :USB Reader";
    op.Click("5");
    EXPECT_EQ(op.Report().find(identity), std::string::npos) << op.Report();

    op.Click("replug");
    EXPECT_NE(op.Report().find(identity), std::string::npos) << op.Report();
    EXPECT_EQ(dialog.findChild<QComboBox*>("1030")->currentText(), "1");
    EXPECT_EQ(closer.seen.size(), startUpBoxes);
}

// Counts the paint events of one window and its controls.
struct PaintCounter : QObject {
    QWidget* window;
    int paints = 0;

    explicit PaintCounter(QWidget* watched) : window(watched) { qApp->installEventFilter(this); }
    ~PaintCounter() override { qApp->removeEventFilter(this); }

    bool eventFilter(QObject* target, QEvent* event) override {
        if (target->isWidgetType() && event->type() == QEvent::Paint && static_cast<QWidget*>(target)->window() == window)
            ++paints;
        return false;
    }
};

// Spins the event loop until ready says so; the loop must run for it to get there.
template <class Ready> void SpinUntil(Ready ready) {
    while (!ready()) QTest::qWait(1);
}

// One request of the job hangs, as a slow drive's may for half a minute: meanwhile the window's
// event loop runs (timers fire, both windows are drawn), the main window takes no input and a
// close request waits; let go, the job ends as it always does and the window closes.
TEST_F(DemoRun, WindowIsDrawnWhileARequestHangsAndTakesNoInputUntilTheJobEnds) {
    testing::HeldPlatform held(*running.platform, std::this_thread::get_id());
    KestrelWindow window(held, dir.Path(), {.replug = running.replug});
    MainDialog& dialog = window.Dialog();
    Operator op{dialog};

    testing::BoxCloser closer;
    ASSERT_TRUE(window.Start());
    dialog.show();
    const size_t startUpBoxes = closer.seen.size();
    op.Click("1031");

    // The first request after the status window came up hangs (the job waits for the window to
    // carry out its show, so nothing slips in between).
    struct HoldOnStatusShow : QObject {
        testing::HeldPlatform& held;
        explicit HoldOnStatusShow(testing::HeldPlatform& platform) : held(platform) { qApp->installEventFilter(this); }
        ~HoldOnStatusShow() override { qApp->removeEventFilter(this); }
        bool eventFilter(QObject* target, QEvent* event) override {
            if (qobject_cast<StatusDialog*>(target) && event->type() == QEvent::Show) held.HoldNextRequest();
            return false;
        }
    } holdOnShow(held);

    QTest::mouseClick(dialog.findChild<QAbstractButton*>("3"), Qt::LeftButton);
    ASSERT_TRUE(dialog.JobRunning());
    SpinUntil([&] { return held.Holding() || held.RequestOnWindowThread() || !dialog.JobRunning(); });
    ASSERT_FALSE(held.RequestOnWindowThread()) << "the job talked to the device on the window's thread";
    ASSERT_TRUE(held.Holding());
    ASSERT_NE(window.Ui().Status(), nullptr);
    StatusDialog& status = *window.Ui().Status();
    EXPECT_TRUE(status.isVisible());

    // The event loop runs: a timer fires, and both windows are drawn again when asked to.
    bool fired = false;
    QTimer::singleShot(0, &dialog, [&] { fired = true; });
    PaintCounter mainPaints(&dialog), statusPaints(&status);
    dialog.update();
    status.update();
    SpinUntil([&] { return fired && mainPaints.paints > 0 && statusPaints.paints > 0; });
    EXPECT_TRUE(held.Holding());

    // No input reaches the main window: no second job, no refresh, no switch, no Close; the
    // window manager's close request waits for the job's end.
    auto* ena = dialog.findChild<QCheckBox*>("1031");
    for (const char* id : {"3", "4", "5", "1031", "8"})
        QTest::mouseClick(dialog.findChild<QAbstractButton*>(id), Qt::LeftButton);
    QTest::keyClick(&dialog, Qt::Key_Escape);
    dialog.close();
    EXPECT_TRUE(ena->isChecked());
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(held.Holding());

    held.Release();
    testing::WaitForJobEnd(dialog);
    for (size_t i = startUpBoxes; i < closer.seen.size(); ++i) ADD_FAILURE() << closer.seen[i].text.toStdString();
    EXPECT_NE(op.Report().find("Success Number Of ISP: 1"), std::string::npos) << op.Report();
    EXPECT_NE(op.Report().find("Total   Number Of ISP: 1"), std::string::npos) << op.Report();
    EXPECT_TRUE(window.Session().window.lastJobSucceeded);
    EXPECT_FALSE(status.isVisible());
    EXPECT_GT(status.Position(), 0);
    // The close asked for during the job was carried out at its end, as the frame's close is.
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

// The demo images on an emulated Windows 2000 PC whose readers are reached through the self driver.
TEST_F(DemoRun, ProgrammingThroughTheSelfDriverOnWindows2000) {
    dir.Write("win2k.json", R"({"os": "win2k", "drivers": ["DARIVA.SYS"], "readers": [{"slots": ["E"]}]})");
    Boot(dir.Path() / "win2k.json");
    KestrelWindow window(*running.platform, dir.Path(), {.selfDriverBoxEnabled = true, .replug = running.replug});
    MainDialog& dialog = window.Dialog();
    Operator op{dialog};

    testing::BoxCloser closer;
    ASSERT_TRUE(window.Start());
    dialog.show();
    const size_t startUpBoxes = closer.seen.size();

    op.Click("1035"); // SelfDriverSel
    EXPECT_EQ(dialog.findChild<QLabel*>("1028")->text(), "Driver Select");
    EXPECT_EQ(dialog.findChild<QComboBox*>("1027")->currentText(), "DARIVA.SYS");
    op.Click("1031");
    op.Click("3");
    for (size_t i = startUpBoxes; i < closer.seen.size(); ++i) ADD_FAILURE() << closer.seen[i].text.toStdString();
    EXPECT_NE(op.Report().find("VxD DRIVER = DARIVA.SYS"), std::string::npos) << op.Report();
    EXPECT_NE(op.Report().find("SUCCESS! ISP STATUS:5a [Verify Data sucessfull]"), std::string::npos) << op.Report();
    EXPECT_NE(op.Report().find("Success Number Of ISP: 1"), std::string::npos) << op.Report();
    // The self driver's run moves the bar 3 + 2 + 1 + 2 + 3 + 1.
    ASSERT_NE(window.Ui().Status(), nullptr);
    EXPECT_EQ(window.Ui().Status()->Position(), 12);
    EXPECT_FALSE(window.Ui().Status()->isVisible());
}

// The demo images on an emulated Windows 98 PC, programmed through the USB 2.0 port driver chosen
// in the driver list.
TEST_F(DemoRun, ProgrammingThroughTheUsb20PortDriverChosenInTheList) {
    dir.Write("win98.json", R"({"os": "win98", "drivers": ["QMDKPDRV.PDR", "QM20DISK.PDR"], "readers": [{"slots": ["E"]}]})");
    Boot(dir.Path() / "win98.json");
    KestrelWindow window(*running.platform, dir.Path(), {.replug = running.replug});
    MainDialog& dialog = window.Dialog();
    Operator op{dialog};

    testing::BoxCloser closer;
    ASSERT_TRUE(window.Start());
    dialog.show();
    const size_t startUpBoxes = closer.seen.size();
    auto* drivers = dialog.findChild<QComboBox*>("1027");
    EXPECT_EQ(dialog.findChild<QLabel*>("1028")->text(), "Driver Select");
    EXPECT_EQ(drivers->currentText(), "QMDKPDRV.PDR");

    drivers->setCurrentIndex(drivers->findText("QM20DISK.PDR"));
    EXPECT_EQ(window.Session().device.driver.usb20PortDriver, 1u);
    EXPECT_EQ(dialog.findChild<QComboBox*>("1030")->currentText(), "1") << op.Report();
    op.Click("1031");
    op.Click("3");
    for (size_t i = startUpBoxes; i < closer.seen.size(); ++i) ADD_FAILURE() << closer.seen[i].text.toStdString();
    EXPECT_NE(op.Report().find("VxD DRIVER = QM20DISK.PDR"), std::string::npos) << op.Report();
    EXPECT_NE(op.Report().find("Success Number Of ISP: 1"), std::string::npos) << op.Report();
    // The port drivers move the bar by one at each of the six points.
    ASSERT_NE(window.Ui().Status(), nullptr);
    EXPECT_EQ(window.Ui().Status()->Position(), 6);
}

} // namespace
} // namespace kestrel::gui
