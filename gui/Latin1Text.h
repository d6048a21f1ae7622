#pragma once
#include <string>

#include <QString>

namespace kestrel::gui {

// The system's texts are single-byte: every byte is one character, whatever the device or
// DEVICE.TXT put into it, so a byte that is no valid UTF-8 still shows and keeps its column.
inline QString ToQString(const std::string& text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}
inline std::string ToStdString(const QString& text) { return text.toLatin1().toStdString(); }

} // namespace kestrel::gui
