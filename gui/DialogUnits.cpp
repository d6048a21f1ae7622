/*
 * Converts dialog-template coordinates to pixels for a given font: MeasureDialogUnits derives the
 * base units from the font, and DialogUnits scales each coordinate by them, rounding.
 */
#include "gui/DialogUnits.h"

#include <QFontDatabase>
#include <QFontMetrics>

namespace kestrel::gui {

namespace {

// value * numerator / denominator, rounded half away from zero.
int ScaleRounded(int value, int numerator, int denominator) {
    const long long product = static_cast<long long>(value) * numerator;
    // With a denominator of 4, 6 * 9 = 54 gives (54 + 2) / 4 = 14, rounding 13.5 up; −54 gives
    // −14; 45 gives 11, rounding 11.25 down.
    const long long half = denominator / 2;
    return static_cast<int>(product >= 0 ? (product + half) / denominator : (product - half) / denominator);
}

} // namespace

int DialogUnits::ToPixelsX(int units) const { return ScaleRounded(units, baseX, 4); }
int DialogUnits::ToPixelsY(int units) const { return ScaleRounded(units, baseY, 8); }

QRect DialogUnits::ToPixels(const DialogRect& rect) const {
    return QRect(ToPixelsX(rect.x), ToPixelsY(rect.y), ToPixelsX(rect.width), ToPixelsY(rect.height));
}

DialogUnits MeasureDialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    // The width of all 52 letters divided by 52 and rounded: 390 pixels gives 7.5, so the
    // horizontal base unit is 8.
    const int letters = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    DialogUnits units;
    units.baseX = ScaleRounded(letters, 1, 52);
    units.baseY = metrics.height();
    return units;
}

QFont DialogFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPointSize(10);
    return font;
}

} // namespace kestrel::gui
