#pragma once
#include <memory>
#include <string>

#include <QMessageBox>

#include "ui/Ui.h"

namespace kestrel::gui {

QMessageBox::Icon IconOf(ui::BoxKind kind);

// A modal box with one OK button, ready to be shown with exec(). The text is shown as it is:
// never as markup, whatever a device or DEVICE.TXT put into it.
std::unique_ptr<QMessageBox> MakeMessageBox(ui::BoxKind kind, const std::string& caption, const std::string& text,
                                            QWidget* owner);

} // namespace kestrel::gui
