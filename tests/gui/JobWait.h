#pragma once
#include <QCoreApplication>
#include <QEventLoop>

#include "gui/MainDialog.h"

namespace kestrel::testing {

// A firmware button's click only starts its job; the job's calls into the window are carried out
// by the event loop. Spins the loop until the job has ended and the window takes input again.
inline void WaitForJobEnd(const gui::MainDialog& dialog) {
    while (dialog.JobRunning()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

} // namespace kestrel::testing
