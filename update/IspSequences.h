#pragma once
#include <cstdint>

#include "device/Transport.h"
#include "platform/Platform.h"
#include "ui/Ui.h"
#include "ui/UpdateLog.h"
#include "update/UpdateState.h"

namespace kestrel::update {

// What a programming or verify run works with: the active transport, and the session's parts.
struct SequenceContext {
    device::Transport& transport;
    platform::Platform& platform; // the waits
    ui::Ui& ui;
    ui::UpdateLog& log;
    UpdateState& update; // the image and the ISP counters
};

// Programs the first imageLength bytes of the image (1 to 65536) into the selected reader:
// loader entry, up to three program-and-compare attempts, counters, status window and boxes.
// True when the loader confirmed the programmed image (IspSuccessCount grew).
bool ProgramFirmware(SequenceContext& context, uint32_t imageLength);

// Has the loader compare the image with the programmed firmware, up to three attempts; changes no
// counter.
// True when the loader reported a match.
bool VerifyFirmware(SequenceContext& context, uint32_t imageLength);

// The length of the data phase: the image rounded up to whole 512-byte blocks (65536 stays 65536).
uint32_t TransferLength(uint32_t imageLength);

} // namespace kestrel::update
