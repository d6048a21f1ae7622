/*
 * Builds the non-modal status window of a firmware sequence at fixed dialog-unit geometry: a text
 * area, a right-aligned status line and a progress bar laid over an empty frame bar. Progress
 * state lives in bar_. Every range or step change copies it into the Qt bar and repaints at once
 * while the window is visible.
 */
#include "gui/StatusDialog.h"

#include <QLabel>
#include <QProgressBar>

#include "gui/Latin1Text.h"
#include "ui/Texts.h"

namespace kestrel::gui {

namespace {

constexpr DialogRect Size{0, 0, 255, 148};
constexpr DialogRect TextArea{7, 7, 241, 114};    // 1019
constexpr DialogRect StatusLine{7, 131, 92, 9};   // 1014
constexpr DialogRect BarFrame{104, 129, 132, 11}; // 1015; bar 333 lies over it

QLabel* MakeLabel(const char* id, const char* text, Qt::Alignment alignment, QWidget* parent) {
    auto* label = new QLabel(QString::fromLatin1(text), parent);
    label->setObjectName(QString::fromLatin1(id));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(alignment | Qt::AlignTop);
    return label;
}

QProgressBar* MakeBar(const char* id, QWidget* parent) {
    auto* bar = new QProgressBar(parent);
    bar->setObjectName(QString::fromLatin1(id));
    bar->setTextVisible(false);
    return bar;
}

} // namespace

StatusDialog::StatusDialog(QWidget* owner) : QDialog(owner) {
    setWindowTitle(QString::fromLatin1(ui::texts::StatusWindowCaption));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(false);
    setFont(DialogFont());
    units_ = MeasureDialogUnits(font());
    setFixedSize(units_.ToPixelsX(Size.width), units_.ToPixelsY(Size.height));
    BuildControls();
}

void StatusDialog::BuildControls() {
    text_ = MakeLabel("1019", "TEXT", Qt::AlignLeft, this);
    text_->setGeometry(units_.ToPixels(TextArea));
    status_ = MakeLabel("1014", "Static", Qt::AlignRight, this);
    status_->setGeometry(units_.ToPixels(StatusLine));

    QProgressBar* frame = MakeBar("1015", this);
    frame->setGeometry(units_.ToPixels(BarFrame));
    progress_ = MakeBar("333", this);
    // The visible bar takes the frame's exact geometry and is raised so that it draws above it.
    progress_->setGeometry(frame->geometry());
    progress_->raise();
    ShowBar();
}

void StatusDialog::ShowBar() {
    // An empty range would make Qt's bar run its busy animation; the platform's bar stays empty.
    progress_->setRange(bar_.low, bar_.high > bar_.low ? bar_.high : bar_.low + 1);
    progress_->setValue(bar_.position);
}

void StatusDialog::Paint() {
    // repaint draws immediately rather than at the next event-loop turn; a hidden window is
    // skipped.
    if (isVisible()) repaint();
}

void StatusDialog::SetRange(uint16_t low, uint16_t high) {
    bar_.SetRange(low, high);
    ShowBar();
    Paint();
}

// Only stored; the bar changes at the next StepIt.
void StatusDialog::SetStep(int step) { bar_.SetStep(step); }

void StatusDialog::StepIt() {
    bar_.StepIt();
    ShowBar();
    Paint();
}

void StatusDialog::SetText(const std::string& text, bool label) {
    (label ? status_ : text_)->setText(ToQString(text));
    Paint();
}

void StatusDialog::ShowWindow() {
    show();
    Paint();
}

void StatusDialog::HideWindow() { hide(); }

} // namespace kestrel::gui
