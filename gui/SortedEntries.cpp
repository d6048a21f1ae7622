#include "gui/SortedEntries.h"

#include <algorithm>

#include <QCollator>

#include "gui/Latin1Text.h"

namespace kestrel::gui {

QStringList SortedEntries(const std::vector<std::string>& entries) {
    QStringList sorted;
    for (const auto& entry : entries) sorted << ToQString(entry);
    // The window comes from an English desktop; the result must not depend on the host's locale.
    QCollator collator{QLocale(QLocale::English, QLocale::UnitedStates)};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    return sorted;
}

} // namespace kestrel::gui
