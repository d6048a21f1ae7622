/*
 * Maps the interface's box kinds to Qt message-box icons and builds one-button boxes with plain
 * text, setting the plain kind's label to the dialog font.
 */
#include "gui/MessageBoxes.h"

#include <QLabel>

#include "gui/DialogUnits.h"
#include "gui/Latin1Text.h"

namespace kestrel::gui {

QMessageBox::Icon IconOf(ui::BoxKind kind) {
    switch (kind) {
    case ui::BoxKind::Warning: return QMessageBox::Warning;
    case ui::BoxKind::Information: return QMessageBox::Information;
    case ui::BoxKind::Error: return QMessageBox::Critical;
    case ui::BoxKind::Plain: return QMessageBox::NoIcon;
    }
    // Reached only for a value outside the enumerators; such a box gets no icon.
    return QMessageBox::NoIcon;
}

std::unique_ptr<QMessageBox> MakeMessageBox(ui::BoxKind kind, const std::string& caption, const std::string& text,
                                            QWidget* owner) {
    auto box = std::make_unique<QMessageBox>(IconOf(kind), ToQString(caption), ToQString(text), QMessageBox::Ok, owner);
    box->setTextFormat(Qt::PlainText);
    // The plain box carries the update-data report, whose columns line up only in a fixed-pitch font.
    if (kind == ui::BoxKind::Plain) {
        // The label is looked up by Qt's internal object name; if it is not found, the box keeps
        // its default font.
        if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) label->setFont(DialogFont());
    }
    return box;
}

} // namespace kestrel::gui
