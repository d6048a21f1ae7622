#pragma once
#include <QFont>
#include <QRect>

namespace kestrel::gui {

// A rectangle in dialog units: x, y, width, height as a dialog template gives them.
struct DialogRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The dialog base units of a font, measured the way the window platform measures them: the
// horizontal unit is the average advance of the 52 Latin letters, the vertical unit the font's
// height. One dialog unit is a quarter of the horizontal and an eighth of the vertical base unit.
struct DialogUnits {
    int baseX = 8;
    int baseY = 16;

    int ToPixelsX(int units) const;
    int ToPixelsY(int units) const;
    QRect ToPixels(const DialogRect& rect) const;
};

DialogUnits MeasureDialogUnits(const QFont& font);

// The font the dialogs are laid out in. The templates name Japanese and Korean fixed-pitch fonts
// that a Linux desktop does not have; a fixed-pitch font keeps the column-aligned reports aligned.
QFont DialogFont();

} // namespace kestrel::gui
