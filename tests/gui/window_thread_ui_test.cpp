/*
 * Tests WindowThreadUi, a ui::Ui that forwards each call to another Ui so that it runs on the
 * application's thread. NotingUi records every call it receives and notes whether any arrived on
 * another thread. JobCalls is a fixed sequence of calls, and JobCallsNoted is the record it must
 * produce. RunOnJobThread runs a job on a std::thread while the test thread keeps turning the
 * event loop, through which calls made off the window's thread are carried out. The second test
 * puts a real QtUi behind the wrapper and uses a timer to close the box the job opens.
 */
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include "gui/MainDialog.h"
#include "gui/QtUi.h"
#include "gui/WindowThreadUi.h"

namespace kestrel::gui {
namespace {

// Runs job on a thread of its own and turns the event loop until it has ended.
void RunOnJobThread(const std::function<void()>& job) {
    // Atomic because the job thread sets it while this thread reads it.
    std::atomic<bool> done = false;
    std::thread thread([&] {
        job();
        done = true;
    });
    while (!done) QTest::qWait(1);
    // Joined only after done is set, so join returns promptly and the thread is never destroyed
    // while joinable.
    thread.join();
}

// Notes each call, and whether it ran on the window's thread.
struct NotingUi : ui::Ui {
    std::vector<std::string> calls;
    bool allOnWindowThread = true;

    void Note(std::string call) {
        // The window thread is the one qApp lives on.
        if (QThread::currentThread() != qApp->thread()) allOnWindowThread = false;
        calls.push_back(std::move(call));
    }
    void MessageBox(ui::BoxKind, const std::string& caption, const std::string& text) override {
        Note("box " + caption + ": " + text);
    }
    void StatusCreate() override { Note("create"); }
    void StatusSetRange(uint16_t low, uint16_t high) override {
        Note("range " + std::to_string(low) + " " + std::to_string(high));
    }
    void StatusShow() override { Note("show"); }
    void StatusSetText(const std::string& text, bool label) override { Note((label ? "label " : "text ") + text); }
    void StatusSetStep(int step) override { Note("step " + std::to_string(step)); }
    void StatusStepIt() override { Note("stepit"); }
    void StatusHide() override { Note("hide"); }
    void SetReportText(const std::string& text) override { Note("report " + text); }
    void SetDeviceName(const std::string& text) override { Note("name " + text); }
    void SetDeviceList(const std::vector<std::string>& entries, int selected) override {
        Note("devices " + std::to_string(entries.size()) + " " + std::to_string(selected));
    }
    void SetDriverList(const std::string& label, const std::vector<std::string>& entries, int selected) override {
        Note("drivers " + label + " " + std::to_string(entries.size()) + " " + std::to_string(selected));
    }
};

// What a programming job does to the Ui, boxes in between the status window's calls.
void JobCalls(ui::Ui& ui) {
    ui.StatusCreate();
    ui.StatusSetRange(0, 15);
    ui.StatusShow();
    ui.StatusSetText("    ISP status : ", true);
    ui::ShowError(ui, "first");
    ui::StatusAdvance(ui, 3);
    ui.StatusSetText("\nA\nB", false);
    ui::ShowWarning(ui, "second");
    ui.StatusHide();
    ui.SetReportText("\nreport");
    ui.SetDeviceName("USB Reader");
    ui.SetDeviceList({"1", "2"}, 1);
    ui.SetDriverList("Driver Select", {"DARIVA.SYS"}, 0);
}

// ShowError and ShowWarning arrive as MessageBox calls with their own captions, and
// StatusAdvance(3) arrives as a step of 3 followed by one stepit.
const std::vector<std::string> JobCallsNoted = {
    "create", "range 0 15", "show", "label     ISP status : ", "box Message Dialog: first", "step 3", "stepit",
    "text \nA\nB", "box Kestrel ISP: second", "hide", "report \nreport", "name USB Reader", "devices 2 1",
    "drivers Driver Select 1 0",
};

TEST(WindowThreadUi, CallsFromEitherThreadRunOnTheWindowThreadInTheOrderMade) {
    struct Case {
        const char* name;
        bool fromJobThread;
    };
    // Both paths must produce the same record, in the order the calls were made, all on the window
    // thread.
    for (const Case c : {Case{"window thread", false}, Case{"job thread", true}}) {
        SCOPED_TRACE(c.name);
        NotingUi noting;
        WindowThreadUi ui(noting);
        // On the window's own thread each call is carried out before it returns, with no event
        // loop running.
        if (c.fromJobThread) RunOnJobThread([&] { JobCalls(ui); });
        else JobCalls(ui);
        EXPECT_EQ(noting.calls, JobCallsNoted);
        EXPECT_TRUE(noting.allOnWindowThread);
    }
}

// A box holds the job until the operator has closed it; the job's next call comes after.
TEST(WindowThreadUi, ABoxFromTheJobThreadHoldsTheJobUntilItIsClosed) {
    MainDialog dialog({});
    dialog.show();
    QtUi qtUi(dialog);
    WindowThreadUi ui(qtUi);

    std::atomic<bool> jobWentOn = false;
    struct Seen {
        QString caption, text;
        QMessageBox::Icon icon;
        QWidget* owner;
        bool jobWentOnWhileOpen;
    };
    std::vector<Seen> seen;
    QTimer closer;
    // The timer's handler checks whether the active modal widget is a visible, unanswered
    // QMessageBox, records it and clicks OK. The "answered" property keeps a box from being
    // recorded twice while its click is still being processed.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible() || box->property("answered").toBool()) return;
        box->setProperty("answered", true);
        // jobWentOn is read while the box is still open; false here shows that the job thread was
        // blocked in ShowWarning.
        seen.push_back({box->windowTitle(), box->text(), box->icon(), box->parentWidget(), jobWentOn.load()});
        box->button(QMessageBox::Ok)->click();
    });
    // An interval of 0 makes the handler run on every pass of the event loop, including the loop
    // the box runs while it is open.
    closer.start(0);

    RunOnJobThread([&] {
        ui::ShowWarning(ui, "ISP_E2: Before ISP, Please select the [ISP_ena] first!!!");
        jobWentOn = true;
        ui.SetReportText("after the box");
    });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(seen[0].jobWentOnWhileOpen);
    EXPECT_EQ(seen[0].caption, "Kestrel ISP");
    EXPECT_EQ(seen[0].text, "ISP_E2: Before ISP, Please select the [ISP_ena] first!!!");
    EXPECT_EQ(seen[0].icon, QMessageBox::Warning);
    EXPECT_EQ(seen[0].owner, &dialog);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

} // namespace
} // namespace kestrel::gui
