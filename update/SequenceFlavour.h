#pragma once
#include <cstdint>

#include "device/DeviceTypes.h"

namespace kestrel::update {

// How far the programming run moves the status bar at each of its six points.
struct ProgramBarAdvances {
    int atStart = 0;
    int afterLoaderEntered = 0;
    int afterProgramCode = 0;
    int afterProgramStatusRead = 0;
    int afterProgrammedCheck = 0;
    int afterVerifyCode = 0;
};

// Where the transports differ in the programming and verify runs. Everything else (texts, their
// order, counters, the wait after EnterIsp, the retries) is the same for all of them.
//
// How a run starts and how it releases the device is the transport's own BeginRun and EndRun:
// the pass-through opens the selected drive, the self driver opens its driver, the port drivers
// take the handle their caller opened, and ASPI loads its library, checks for host adapters and
// confirms the selected target (with a warning box when ASPI support is missing).
struct SequenceFlavour {
    device::TransportKind kind;
    // The status text area shows the current log from the start instead of being emptied.
    bool textAreaStartsWithLog;
    // ProgramCode/VerifyCode get the rounded transfer length; otherwise the data phase is the
    // image length itself.
    bool transfersWholeBlocks;
    ProgramBarAdvances programBar;
    // Wait after the "Write Data sucessfull" line, before VerifyCode (programming run only).
    uint32_t waitBeforeVerifyMs;
};

const SequenceFlavour& FlavourOf(device::TransportKind kind);

} // namespace kestrel::update
