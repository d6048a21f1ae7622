/*
 * Tests the main dialog against its control template MainDialogControls and the dialog-unit
 * conversion in DialogUnits. Each test builds a MainDialog with default options (the empty braces)
 * and finds widgets by their template id with findChild. Expected positions come from the dialog's
 * own Units() passed through ToPixels, so the tests hold for whatever font the platform supplies.
 * ColumnsLineUp is shared by the font test and the report-field test. Every widget here needs the
 * QApplication that the test program's main creates first.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <gtest/gtest.h>

#include "gui/DialogUnits.h"
#include "gui/MainDialog.h"
#include "gui/MainDialogControls.h"

namespace kestrel::gui {
namespace {

// The reports line up in columns when every printable character of the single-byte texts takes
// the same width. (The font's own fixed-pitch flag depends on how fontconfig describes it.)
bool ColumnsLineUp(const QFont& font) {
    const QFontMetrics metrics(font);
    // The space's advance is the reference width that every other character must match.
    const int width = metrics.horizontalAdvance(QChar(' '));
    // Covers 0x21 through 0xFF, the printable single-byte range above the space.
    for (int code = 0x21; code <= 0xFF; ++code) {
        // Codes 0x7F through 0xA0 are left out of the comparison.
        if (code >= 0x7F && code <= 0xA0) continue;
        if (metrics.horizontalAdvance(QChar(code)) != width) return false;
    }
    // If the space had zero width, a font whose glyphs were all zero wide would pass the loop, so
    // a positive width is also required.
    return width > 0;
}

TEST(DialogUnits, ConvertsAsThePlatformRounds) {
    struct Case {
        DialogUnits units;
        DialogRect rect;
        QRect pixels;
    };
    // Horizontal values scale by base/4 and vertical values by base/8, rounded to the nearest
    // pixel with halves going up. For example, at 6 x 13 the rect 7, 6, 54, 13 gives 7*6/4 = 10.5
    // → 11, 6*13/8 = 9.75 → 10, 54*6/4 = 81 and 13*13/8 = 21.125 → 21. The second row's 309*6/4 =
    // 463.5 becomes 464.
    const Case cases[] = {
        // The classic 8-point system font: 6 x 13.
        {{6, 13}, {7, 6, 54, 13}, QRect(11, 10, 81, 21)},
        {{6, 13}, {0, 0, 309, 255}, QRect(0, 0, 464, 414)},
        {{8, 16}, {245, 85, 47, 13}, QRect(490, 170, 94, 26)},
        {{7, 15}, {1, 1, 2, 3}, QRect(2, 2, 4, 6)},
    };
    // The failure message names the base units, because the rects repeat across cases.
    for (const auto& c : cases) EXPECT_EQ(c.units.ToPixels(c.rect), c.pixels) << c.units.baseX << "x" << c.units.baseY;
}

TEST(DialogUnits, BaseUnitsComeFromTheLettersAndTheFontHeight) {
    const QFont font = DialogFont();
    // baseX must be the average letter width rounded to nearest: if the 52 letters took 338
    // pixels, (338 + 26) / 52 gives 7. baseY is the font's line height.
    const DialogUnits units = MeasureDialogUnits(font);
    const QFontMetrics metrics(font);
    const int letters = metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    EXPECT_EQ(units.baseX, (letters + 26) / 52);
    EXPECT_EQ(units.baseY, metrics.height());
    EXPECT_TRUE(ColumnsLineUp(font));
}

TEST(MainDialog, CaptionSizeFrameAndIcon) {
    MainDialog dialog({});
    EXPECT_EQ(dialog.windowTitle().toStdString(), "[ Kestrel ] USB Device upgrade F/W  AP  Version 3.08a");
    // The template's size is 309 x 255 dialog units.
    EXPECT_EQ(dialog.size(), QSize(dialog.Units().ToPixelsX(309), dialog.Units().ToPixelsY(255)));
    // The window has no minimize or maximize buttons but keeps the system menu, and its icon must
    // yield pixmaps at both 16 and 32 pixels.
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(dialog.windowFlags() & Qt::WindowSystemMenuHint);
    EXPECT_FALSE(dialog.windowIcon().isNull());
    EXPECT_FALSE(dialog.windowIcon().pixmap(16, 16).isNull());
    EXPECT_FALSE(dialog.windowIcon().pixmap(32, 32).isNull());
}

// Every control of the template: the right kind of widget under its id, its text, and its place.
TEST(MainDialog, EveryControlStandsWhereTheTemplatePutsIt) {
    MainDialog dialog({});
    const DialogUnits& units = dialog.Units();
    for (const auto& settings : MainDialogControls) {
        SCOPED_TRACE(std::string(settings.id) + " " + settings.text);
        QWidget* widget = nullptr;
        // Group frames are matched by their title, not by an id.
        if (settings.kind == ControlKind::GroupFrame) {
            for (auto* frame : dialog.findChildren<QGroupBox*>())
                if (frame->title() == settings.text) widget = frame;
        } else {
            widget = dialog.findChild<QWidget*>(settings.id);
        }
        // ASSERT stops this test here, since every later check would dereference the missing
        // widget.
        ASSERT_NE(widget, nullptr);
        // For drop-down lists, read-only edits and report fields, text stays empty, so the
        // template's text for those kinds must be empty too.
        QString text;
        switch (settings.kind) {
        case ControlKind::Label:
        case ControlKind::CentredLabel: {
            auto* label = qobject_cast<QLabel*>(widget);
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(bool(label->alignment() & Qt::AlignHCenter), settings.kind == ControlKind::CentredLabel);
            text = label->text();
            break;
        }
        case ControlKind::DropDownList:
            ASSERT_NE(qobject_cast<QComboBox*>(widget), nullptr);
            EXPECT_FALSE(qobject_cast<QComboBox*>(widget)->isEditable());
            break;
        case ControlKind::ReadOnlyEdit:
            ASSERT_NE(qobject_cast<QLineEdit*>(widget), nullptr);
            EXPECT_TRUE(qobject_cast<QLineEdit*>(widget)->isReadOnly());
            break;
        case ControlKind::CheckBox:
            ASSERT_NE(qobject_cast<QCheckBox*>(widget), nullptr);
            EXPECT_FALSE(qobject_cast<QCheckBox*>(widget)->isChecked());
            text = qobject_cast<QCheckBox*>(widget)->text();
            break;
        case ControlKind::GroupFrame:
            text = qobject_cast<QGroupBox*>(widget)->title();
            break;
        case ControlKind::PushButton:
            ASSERT_NE(qobject_cast<QPushButton*>(widget), nullptr);
            // With autoDefault off, a push button does not become the dialog's default button when
            // it takes focus.
            EXPECT_FALSE(qobject_cast<QPushButton*>(widget)->autoDefault());
            text = qobject_cast<QPushButton*>(widget)->text();
            break;
        case ControlKind::ReportField:
            ASSERT_NE(qobject_cast<QPlainTextEdit*>(widget), nullptr);
            break;
        }
        EXPECT_EQ(text.toStdString(), settings.text);
        const QRect expected = units.ToPixels(settings.rect);
        EXPECT_EQ(widget->pos(), expected.topLeft());
        EXPECT_EQ(widget->width(), expected.width());
        if (settings.kind != ControlKind::DropDownList) {
            EXPECT_EQ(widget->height(), expected.height());
        }
    }
}

// The frames lie beneath the controls inside them: a click on a control reaches the control.
TEST(MainDialog, FramesNeverCoverTheirControls) {
    MainDialog dialog({});
    for (const auto& settings : MainDialogControls) {
        if (settings.kind == ControlKind::GroupFrame) continue;
        QWidget* widget = dialog.findChild<QWidget*>(settings.id);
        // childAt returns the innermost widget under the point. Climbing stops at the control
        // itself or at a direct child of the dialog, so if a frame lay on top, the climb would end
        // at the frame and the comparison would fail.
        QWidget* hit = dialog.childAt(widget->geometry().center());
        while (hit != nullptr && hit != widget && hit->parentWidget() != &dialog) hit = hit->parentWidget();
        EXPECT_EQ(hit, widget) << settings.id;
    }
}

TEST(MainDialog, SelfDriverSelIsEnabledOnlyWhenAskedFor) {
    MainDialog plain({});
    // The check box with id 1035 is disabled unless the option selfDriverBoxEnabled is set.
    EXPECT_FALSE(plain.findChild<QCheckBox*>("1035")->isEnabled());
    MainDialog enabled({.selfDriverBoxEnabled = true, .replug = {}});
    EXPECT_TRUE(enabled.findChild<QCheckBox*>("1035")->isEnabled());
}

TEST(MainDialog, ReplugButtonOnlyOnTheEmulatedMachineBelowTheControls) {
    MainDialog native({});
    EXPECT_EQ(native.findChild<QPushButton*>("replug"), nullptr);

    // The replug button exists only when a replug callback is given. It sits below the 255-unit
    // control area yet inside the window, and leaves the width unchanged.
    MainDialog emulated({.replug = [] {}});
    auto* replug = emulated.findChild<QPushButton*>("replug");
    ASSERT_NE(replug, nullptr);
    const int controlArea = emulated.Units().ToPixelsY(255);
    EXPECT_GE(replug->y(), controlArea);
    EXPECT_LE(replug->geometry().bottom(), emulated.height());
    EXPECT_EQ(emulated.width(), native.width());
}

TEST(MainDialog, ReportFieldIsBorderedFixedPitchAndScrollsLongReports) {
    MainDialog dialog({});
    dialog.show();
    auto* report = dialog.findChild<QPlainTextEdit*>("1021");
    EXPECT_TRUE(report->isReadOnly());
    EXPECT_NE(report->frameShape(), QFrame::NoFrame);
    EXPECT_TRUE(ColumnsLineUp(report->font()));

    std::string text;
    // Each of the 200 lines begins with a newline; a vertical scroll range above zero shows that
    // the text overflows the field.
    for (int i = 0; i < 200; ++i) text += "\nline " + std::to_string(i);
    dialog.ShowReport(text);
    EXPECT_EQ(report->toPlainText().toStdString(), text);
    EXPECT_GT(report->verticalScrollBar()->maximum(), 0);
}

TEST(MainDialog, ReportShowsEveryByteAsOneCharacterAndNeverAsMarkup) {
    MainDialog dialog({});
    // The two bytes above 0x7F must each become exactly one character, and the tags must stay
    // literal text. The length check and the Latin-1 round trip together prove both.
    const std::string text = "\n<b>Vendor</b> \xB5\xFF";
    dialog.ShowReport(text);
    const QString shown = dialog.findChild<QPlainTextEdit*>("1021")->toPlainText();
    EXPECT_EQ(shown.size(), static_cast<qsizetype>(text.size()));
    EXPECT_EQ(shown.toLatin1().toStdString(), text);
}

TEST(MainDialog, ListsShowTheirEntriesSortedWithTheNamedEntrySelected) {
    struct Case {
        std::vector<std::string> entries;
        int selected;
        QStringList shown;
        QString current;
    };
    // selected indexes the entries in the order given, not the sorted order. In the first case
    // index 1 is QMDKPDRV.PDR, which must still be current after sorting. In the ":" case the
    // current entry stays "1" even though sorting moves it to position 1. An empty list with -1
    // leaves no current text.
    const Case cases[] = {
        {{"VA_DOVE.PDR", "QMDKPDRV.PDR", "QM20DISK.PDR"}, 1,
         {"QM20DISK.PDR", "QMDKPDRV.PDR", "VA_DOVE.PDR"}, "QMDKPDRV.PDR"},
        {{"QM20DISK.PDR", "QMDKPDRV.PDR", "VA_DOVE.PDR"}, 1,
         {"QM20DISK.PDR", "QMDKPDRV.PDR", "VA_DOVE.PDR"}, "QMDKPDRV.PDR"},
        {{"DARIVA.SYS"}, 0, {"DARIVA.SYS"}, "DARIVA.SYS"},
        {{}, -1, {}, ""},
        // The platform's lists put punctuation before digits: the tenth device's ":" comes first.
        {{"1", "2", "3", "4", "5", "6", "7", "8", "9", ":"}, 0,
         {":", "1", "2", "3", "4", "5", "6", "7", "8", "9"}, "1"},
        {{"1", "2", "3"}, 2, {"1", "2", "3"}, "3"},
    };
    MainDialog dialog({});
    auto* drivers = dialog.findChild<QComboBox*>("1027");
    auto* devices = dialog.findChild<QComboBox*>("1030");
    for (const auto& c : cases) {
        // The same case feeds both lists, and both must show identical contents and selection.
        dialog.ShowDriverList("Driver Select", c.entries, c.selected);
        dialog.ShowDeviceList(c.entries, c.selected);
        for (QComboBox* list : {drivers, devices}) {
            QStringList shown;
            for (int i = 0; i < list->count(); ++i) shown << list->itemText(i);
            EXPECT_EQ(shown, c.shown);
            EXPECT_EQ(list->currentText(), c.current);
        }
    }
    // The label given to ShowDriverList becomes the text of label 1028, and an empty entry list
    // clears the driver combo.
    dialog.ShowDriverList("Inq.ProductName", {}, -1);
    EXPECT_EQ(dialog.findChild<QLabel*>("1028")->text(), "Inq.ProductName");
    EXPECT_EQ(drivers->count(), 0);
}

} // namespace
} // namespace kestrel::gui
