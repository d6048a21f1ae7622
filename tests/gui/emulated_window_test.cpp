/*
 * Checks the Qt window against the same logic driven through a recording UI. Each test writes a
 * JSON scenario and DEVICE.TXT into a temporary directory, boots a fresh emulated machine from
 * them for a Reference, then boots it again for the real Window, and compares report text, device
 * name, list contents and box texts. A BoxCloser must exist before any call that can open a modal
 * box, because it answers the box from inside the box's own event loop. Window's Click waits for a
 * started job to end before the test reads the controls.
 */
#include <memory>
#include <string>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/MainWindow.h"
#include "app/PlatformFactory.h"
#include "app/Session.h"
#include "gui/KestrelWindow.h"
#include "tests/gui/BoxCloser.h"
#include "tests/gui/JobWait.h"
#include "tests/support/RecordingUi.h"
#include "tests/support/TempDir.h"

namespace kestrel::gui {
namespace {

using nlohmann::json;

// Written beside every scenario; the vendor and product here match the inquiry strings that Reader
// gives each emulated reader.
const char* const DeviceTxt = "FA_Inquiry_Manufacture = \"KESTREL\";\n"
                              "FA_Inquiry_Product = \"CARDREADER\";\n";

// The inquiry fields are padded to the fixed SCSI INQUIRY widths: eight for vendor, sixteen for
// product, four for revision.
json Reader(const std::string& slot, const std::string& serial) {
    return {{"slots", {slot}},
            {"inquiry", {{"vendor", "KESTREL "}, {"product", "CARDREADER      "}, {"revision", "01.A"}}},
            {"serial", serial}};
}

// A scenario and DEVICE.TXT in a directory of their own; every run gets a fresh machine from them.
struct Machine {
    testing::TempDir dir;

    // Only writes files, so each Boot reads them again and gets a machine in its starting state.
    explicit Machine(const json& scenario) {
        dir.Write("scenario.json", scenario.dump());
        dir.Write("DEVICE.TXT", DeviceTxt);
    }

    // Uses EXPECT rather than ASSERT because gtest's ASSERT can only return from a void function;
    // on failure the returned platform is null.
    app::RunningPlatform Boot() const {
        app::StartOptions options;
        options.scenario = dir.Path() / "scenario.json";
        options.workDir = dir.Path();
        options.console = [](std::string_view) {};
        std::string error;
        auto running = app::MakePlatform(options, error);
        EXPECT_NE(running.platform, nullptr) << error;
        return running;
    }
};

// The Qt window on an emulated machine, wired as the program wires it.
struct Window {
    app::RunningPlatform running;
    KestrelWindow parts;
    MainDialog& dialog;
    app::Session& session;
    app::MainWindow& logic;

    // running is declared before parts, so it is booted first; WithReplug and the platform
    // reference both read it. dialog, session and logic are references into parts and bind after
    // it.
    Window(const Machine& machine, MainDialogOptions options)
        : running(machine.Boot()), parts(*running.platform, machine.dir.Path(), WithReplug(options)),
          dialog(parts.Dialog()),
          session(parts.Session()), logic(parts.Logic()) {}

    // The program offers the re-plug button on every emulated machine.
    MainDialogOptions WithReplug(MainDialogOptions options) {
        options.replug = running.replug;
        return options;
    }
    // Finds a control by its object name; it returns null if the dialog has no child of that type
    // and name.
    template <class T> T* Control(const char* id) { return dialog.findChild<T*>(id); }
    std::string Report() { return Control<QPlainTextEdit>("1021")->toPlainText().toStdString(); }
    void Click(const char* id) {
        QTest::mouseClick(Control<QAbstractButton>(id), Qt::LeftButton);
        testing::WaitForJobEnd(dialog);
    }
};

// The same machine driven through a recorder: what the window must show.
struct Reference {
    // Declared before session, which holds a reference to *platform, so it is built first and
    // destroyed last.
    std::unique_ptr<platform::Platform> platform;
    testing::RecordingUi ui;
    app::Session session;
    app::MainWindow logic{session};

    // Only the platform is kept from this boot; its replug hook is dropped, since the reference
    // never re-plugs.
    explicit Reference(const Machine& machine) : platform(machine.Boot().platform), session(*platform, ui, machine.dir.Path()) {}
};

json OneReaderXp() { return {{"os", "winxp"}, {"date", "2026-03-16"}, {"readers", {Reader("E", "000000000001")}}}; }

TEST(EmulatedWindow, StartUpShowsTheUpdateDataThenTheDeviceReportOfTheMachine) {
    Machine machine(OneReaderXp());
    Reference reference(machine);
    ASSERT_TRUE(reference.logic.OnInit());
    ASSERT_FALSE(reference.ui.report.empty());

    Window window(machine, {});
    // Created before OnInit so the update-data box that start-up opens is answered instead of
    // blocking the test.
    testing::BoxCloser closer;
    ASSERT_TRUE(window.logic.OnInit());

    // Only the update-data box: filling the lists ran no change handler (on this system a
    // device choice would have been refused with a box).
    ASSERT_EQ(closer.seen.size(), 1u);
    EXPECT_EQ(closer.seen[0].caption, "User ISP Update Data Dialog");
    EXPECT_EQ(closer.seen[0].icon, QMessageBox::NoIcon);
    EXPECT_EQ(closer.seen[0].owner, nullptr); // the main window is not shown yet
    EXPECT_EQ(closer.seen[0].text.toStdString(), reference.ui.boxes.at(0).text);

    EXPECT_EQ(window.Report(), reference.ui.report);
    EXPECT_EQ(window.Control<QLineEdit>("1024")->text().toStdString(), reference.ui.deviceName);
    EXPECT_EQ(window.Control<QComboBox>("1030")->count(), 1);
    EXPECT_EQ(window.Control<QComboBox>("1030")->currentText(), "1");
    EXPECT_EQ(window.Control<QLabel>("1028")->text(), "Inq.ProductName");
    EXPECT_EQ(window.Control<QComboBox>("1027")->count(), 0);
}

// The reference calls RefreshDevices to match the window's Get Info click; the stale report proves
// that the click rewrote the text.
TEST(EmulatedWindow, GetInfoRefreshesTheReportFromTheMachine) {
    Machine machine(OneReaderXp());
    Reference reference(machine);
    ASSERT_TRUE(reference.logic.OnInit());
    reference.logic.RefreshDevices();

    Window window(machine, {});
    testing::BoxCloser closer;
    ASSERT_TRUE(window.logic.OnInit());
    window.dialog.ShowReport("stale");
    window.Click("5");
    EXPECT_EQ(window.Report(), reference.ui.report);
    EXPECT_EQ(closer.seen.size(), 1u); // the update data at start-up only
}

TEST(EmulatedWindow, FirmwareButtonsRefuseWhileIspEnaIsUnchecked) {
    struct Case {
        const char* button;
        const char* text;
    };
    const Case cases[] = {
        {"3", "ISP_E2: Before ISP, Please select the [ISP_ena] first!!!"},
        {"4", "Before Verify Firmware, Please select the [ISP_ena] first!!!"},
    };
    Machine machine(OneReaderXp());
    Window window(machine, {});
    testing::BoxCloser closer;
    ASSERT_TRUE(window.logic.OnInit());
    // Taken before the clicks so that each refusal can be shown to leave the report untouched.
    const std::string report = window.Report();
    for (const auto& c : cases) {
        // Cleared so that each case counts only the box its own click opened.
        closer.seen.clear();
        window.Click(c.button);
        ASSERT_EQ(closer.seen.size(), 1u) << c.button;
        EXPECT_EQ(closer.seen[0].text.toStdString(), c.text);
        EXPECT_EQ(closer.seen[0].icon, QMessageBox::Warning);
        EXPECT_EQ(closer.seen[0].caption, "Kestrel ISP");
        EXPECT_EQ(window.Report(), report);
    }
}

TEST(EmulatedWindow, CheckBoxesAndSwitchesStayInStep) {
    Machine machine(OneReaderXp());
    Window window(machine, {});
    testing::BoxCloser closer;
    ASSERT_TRUE(window.logic.OnInit());
    auto* ena = window.Control<QCheckBox>("1031");
    auto* ms = window.Control<QCheckBox>("1032");

    window.Click("1031");
    EXPECT_TRUE(ena->isChecked());
    EXPECT_EQ(window.session.window.ispEnabled, 1u);
    window.Click("1032");
    // The second click on the same box turns it off again, and the session field follows it back
    // to 0.
    window.Click("1032");
    EXPECT_FALSE(ms->isChecked());
    EXPECT_EQ(window.session.window.msFirmwareSelected, 0u);
    window.Click("1031");
    EXPECT_EQ(window.session.window.ispEnabled, 0u);
    EXPECT_FALSE(ena->isChecked());
}

TEST(EmulatedWindow, ChoosingAnotherDeviceOnXpIsRefusedWithItsBox) {
    Machine machine({{"os", "winxp"}, {"readers", {Reader("E", "000000000001"), Reader("G", "000000000002")}}});
    Window window(machine, {});
    testing::BoxCloser closer;
    ASSERT_TRUE(window.logic.OnInit());
    auto* devices = window.Control<QComboBox>("1030");
    ASSERT_EQ(devices->count(), 2);
    ASSERT_EQ(closer.seen.size(), 1u);

    // Unlike filling the list at start-up, the Down key changes the current item and so runs the
    // change handler, which on XP refuses with a box.
    devices->setFocus();
    QTest::keyClick(devices, Qt::Key_Down);
    ASSERT_EQ(closer.seen.size(), 2u);
    EXPECT_EQ(closer.seen[1].text, "AP must run under win98 or WinMe with self-driver");
    EXPECT_EQ(closer.seen[1].icon, QMessageBox::Warning);
    EXPECT_EQ(window.session.device.table.selectedDevice, 0);
    EXPECT_EQ(devices->currentText(), "1") << "the list went back to the reader still shown";
}

TEST(EmulatedWindow, SelfDriverSelRefillsTheDriverListWhenEnabled) {
    Machine machine({{"os", "win2k"}, {"readers", {Reader("E", "000000000001")}}});
    Window window(machine, {.selfDriverBoxEnabled = true, .replug = {}});
    testing::BoxCloser closer;
    ASSERT_TRUE(window.logic.OnInit());
    EXPECT_EQ(window.Control<QLabel>("1028")->text(), "Inq.ProductName");

    window.Click("1035");
    EXPECT_TRUE(window.Control<QCheckBox>("1035")->isChecked());
    EXPECT_EQ(window.session.device.driver.selfDriverSelected, 1u);
    EXPECT_EQ(window.Control<QLabel>("1028")->text(), "Driver Select");
    EXPECT_EQ(window.Control<QComboBox>("1027")->currentText(), "DARIVA.SYS");
}

// The dialog is shown first so that the hidden state afterwards shows that Close ended it with the
// Accepted result.
TEST(EmulatedWindow, CloseEndsTheWindowWithTheOkResult) {
    Machine machine(OneReaderXp());
    Window window(machine, {});
    testing::BoxCloser closer;
    ASSERT_TRUE(window.logic.OnInit());
    window.dialog.show();
    window.Click("8");
    EXPECT_FALSE(window.dialog.isVisible());
    EXPECT_EQ(window.dialog.result(), QDialog::Accepted);
}

} // namespace
} // namespace kestrel::gui
