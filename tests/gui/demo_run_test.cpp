#include <cstdlib>
#include <string>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include "app/PlatformFactory.h"
#include "gui/KestrelWindow.h"
#include "gui/StatusDialog.h"
#include "tests/gui/BoxCloser.h"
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

// Clicks and reads the main window as an operator does.
struct Operator {
    MainDialog& dialog;
    void Click(const char* id) { QTest::mouseClick(dialog.findChild<QAbstractButton*>(id), Qt::LeftButton); }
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
