#pragma once
#include <QIcon>

namespace kestrel::gui {

// The application's own icon (a card reader receiving firmware), drawn at the sizes a window
// manager asks for: the large and the small icon come from the same drawing.
QIcon KestrelIcon();

} // namespace kestrel::gui
