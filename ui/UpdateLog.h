#pragma once
#include <string>
#include <string_view>

namespace kestrel::ui {

// The one report text of a run. A line is added as a line feed followed by its text, so a
// non-empty log normally starts with "\n" and has no line feed at its end.
struct UpdateLog {
    std::string text;

    void AppendLine(std::string_view line) {
        text += '\n';
        text += line;
    }
    void Clear() { text.clear(); }
};

} // namespace kestrel::ui
