#pragma once

// The operator texts every front end shares: the box captions and the status window's title.
//
// These texts are fixed to the byte. Operators, their scripts and outside comparisons of boxes
// and window titles rely on them exactly as they are. Some carry misspellings, odd blanks or line
// feeds on purpose: do not correct, trim or reword them. A new text gets a new constant.
namespace kestrel::ui::texts {

// Caption of the warning, information and Memory Stick trigger boxes: the application's name.
inline constexpr const char* ApplicationName = "Kestrel ISP";
// Caption of the error boxes.
inline constexpr const char* ErrorCaption = "Message Dialog";
// Caption of the plain box that shows what DEVICE.TXT holds.
inline constexpr const char* UpdateDataCaption = "User ISP Update Data Dialog";

// Title of the status window of the firmware sequences.
inline constexpr const char* StatusWindowCaption = "PROCESS STATUS DIALOG";

// The window's button that re-plugs every emulated reader, and its tool tip.
inline constexpr const char* ReplugButton = "Re-plug readers";
inline constexpr const char* ReplugButtonTip = "Unplug every emulated reader and plug it in again, then refresh";

} // namespace kestrel::ui::texts
