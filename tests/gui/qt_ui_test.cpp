/*
 * Tests QtUi, the Qt implementation of ui::Ui, both for message boxes and for the non-modal status
 * window. Box tests use testing::BoxCloser, which records each box it sees (icon, caption, text,
 * owner) and closes it so the call can return. The StatusWindow fixture owns a MainDialog and a
 * QtUi over it. Each of its tests must call StatusCreate first, because Status() dereferences
 * qtUi.Status() and the helpers look up the bar and labels inside it. The tests then follow the
 * order create, set range, show, set text, advance, hide.
 */
#include <QLabel>
#include <QProgressBar>
#include <gtest/gtest.h>

#include "gui/MainDialog.h"
#include "gui/QtUi.h"
#include "gui/StatusDialog.h"
#include "tests/gui/BoxCloser.h"

namespace kestrel::gui {
namespace {

TEST(QtUiBoxes, EachKindShowsItsIconAndCaptionAndReturnsWhenClosed) {
    struct Case {
        void (*show)(ui::Ui&, const std::string&);
        QMessageBox::Icon icon;
        const char* caption;
    };
    // ShowWarning and ShowInformation use the same caption while ShowError uses a different one.
    // The lambda calls MessageBox directly with BoxKind::Plain, which must show no icon and the
    // caption it is given.
    const Case cases[] = {
        {ui::ShowWarning, QMessageBox::Warning, "Kestrel ISP"},
        {ui::ShowInformation, QMessageBox::Information, "Kestrel ISP"},
        {ui::ShowError, QMessageBox::Critical, "Message Dialog"},
        {[](ui::Ui& u, const std::string& t) { u.MessageBox(ui::BoxKind::Plain, "User ISP Update Data Dialog", t); },
         QMessageBox::NoIcon, "User ISP Update Data Dialog"},
    };
    MainDialog dialog({});
    dialog.show();
    QtUi qtUi(dialog);
    // Two lines, blanks kept, and characters that must not be read as markup.
    const std::string text = "ISP_E8: There are more then one USB device were detected!!!\n"
                             "        ISP can't process normally!!! <b>x</b>";
    for (const auto& c : cases) {
        // A fresh closer per case means seen holds only that case's box, and exactly one.
        testing::BoxCloser closer;
        c.show(qtUi, text);
        ASSERT_EQ(closer.seen.size(), 1u) << c.caption;
        EXPECT_EQ(closer.seen[0].icon, c.icon);
        EXPECT_EQ(closer.seen[0].caption.toStdString(), c.caption);
        EXPECT_EQ(closer.seen[0].text.toStdString(), text);
        // Each box is owned by the main dialog, and no modal widget remains once the call has
        // returned.
        EXPECT_EQ(closer.seen[0].owner, &dialog);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}

struct StatusWindow : ::testing::Test {
    MainDialog dialog{{}};
    QtUi qtUi{dialog};

    // Each call reads qtUi.Status() anew, so after a second StatusCreate the helpers refer to the
    // new window.
    StatusDialog& Status() { return *qtUi.Status(); }
    QProgressBar& Bar() { return *Status().findChild<QProgressBar*>("333"); }
    QString Label(const char* id) { return Status().findChild<QLabel*>(id)->text(); }
};

TEST_F(StatusWindow, FreshWindowIsHiddenWithTheTemplateTextsAndAnEmptyBar) {
    qtUi.StatusCreate();
    EXPECT_FALSE(Status().isVisible());
    EXPECT_FALSE(Status().isModal());
    EXPECT_EQ(Status().windowTitle(), "PROCESS STATUS DIALOG");
    // The size is 255 x 148 dialog units, measured from the status window's own font.
    const DialogUnits units = MeasureDialogUnits(Status().font());
    EXPECT_EQ(Status().size(), QSize(units.ToPixelsX(255), units.ToPixelsY(148)));
    EXPECT_EQ(Label("1019"), "TEXT");
    EXPECT_EQ(Label("1014"), "Static");
    EXPECT_TRUE(Status().findChild<QLabel*>("1014")->alignment() & Qt::AlignRight);
    EXPECT_EQ(Bar().value(), 0);
    // Bar 333 must take exactly the place of template control 1015.
    EXPECT_EQ(Bar().geometry(), Status().findChild<QProgressBar*>("1015")->geometry());
    EXPECT_EQ(Status().parentWidget(), &dialog);
}

TEST_F(StatusWindow, SequenceOfCallsMovesBarAndTexts) {
    qtUi.StatusCreate();
    qtUi.StatusSetRange(0, 15);
    qtUi.StatusShow();
    EXPECT_TRUE(Status().isVisible());
    qtUi.StatusSetText("    ISP status : ", true);
    qtUi.StatusSetText("\nA\nB", false);
    // StatusAdvance sets the step and then steps, so 3 + 2 + 2 leaves the bar at 7 of 15.
    for (int n : {3, 2, 2}) ui::StatusAdvance(qtUi, n);
    EXPECT_EQ(Bar().value(), 7);
    EXPECT_EQ(Bar().maximum(), 15);
    EXPECT_EQ(Label("1014"), "    ISP status : ");
    EXPECT_EQ(Label("1019"), "\nA\nB");
    qtUi.StatusHide();
    EXPECT_FALSE(Status().isVisible());
}

// Qt ignores a value beyond the maximum; the platform's bar starts over from the minimum.
TEST_F(StatusWindow, StepPastTheMaximumWrapsAsThePlatformBarDoes) {
    qtUi.StatusCreate();
    qtUi.StatusSetRange(0, 15);
    // 10 + 10 = 20 passes the maximum of 15, and the value starts over from the minimum 0: 20 − 15
    // = 5. The window's own Position() must agree with the bar.
    ui::StatusAdvance(qtUi, 10);
    ui::StatusAdvance(qtUi, 10);
    EXPECT_EQ(Bar().value(), 5);
    EXPECT_EQ(Status().Position(), 5);
}

TEST_F(StatusWindow, NextSequenceGetsANewWindowWithTheBarAtZero) {
    qtUi.StatusCreate();
    qtUi.StatusSetRange(0, 15);
    qtUi.StatusShow();
    ui::StatusAdvance(qtUi, 9);
    qtUi.StatusHide();
    // QPointer becomes null when the window it watches is deleted, which shows whether the next
    // StatusCreate destroyed the first window.
    QPointer<StatusDialog> first = qtUi.Status();

    qtUi.StatusCreate();
    EXPECT_TRUE(first.isNull());
    EXPECT_FALSE(Status().isVisible());
    EXPECT_EQ(Bar().value(), 0);
    EXPECT_EQ(Label("1019"), "TEXT");
}

// Once the event loop has put the window on the screen, each call draws it at once: a step that is
// followed quickly by the next one is still seen.
TEST_F(StatusWindow, EveryUpdateIsPaintedWithoutReturningToTheEventLoop) {
    // Counts the Paint events reaching an object without stopping them (it returns false).
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) ++paints;
            return false;
        }
    };
    qtUi.StatusCreate();
    qtUi.StatusSetRange(0, 15);
    qtUi.StatusShow();
    // Painting can happen only once the window is exposed, so counting before that would prove
    // nothing.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Status()));
    PaintCounter textPaints, barPaints;
    Status().findChild<QLabel*>("1019")->installEventFilter(&textPaints);
    Bar().installEventFilter(&barPaints);

    qtUi.StatusSetText("\nStart ISP", false);
    EXPECT_GT(textPaints.paints, 0);
    // Counted from just before the step, so any bar repaint caused by the text change does not
    // count.
    const int before = barPaints.paints;
    ui::StatusAdvance(qtUi, 3);
    EXPECT_GT(barPaints.paints, before);
    qtUi.StatusHide();
}

} // namespace
} // namespace kestrel::gui
