#pragma once
#include <string>
#include <vector>

#include <QStringList>

namespace kestrel::gui {

// The entries of a sorted drop-down list in the order the list shows them. The window platform's
// lists compare by the locale's rules, not by character code (punctuation comes before digits),
// and Qt's combo box does not sort by itself.
QStringList SortedEntries(const std::vector<std::string>& entries);

} // namespace kestrel::gui
