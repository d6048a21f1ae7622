#pragma once
#include <cstdint>
#include <functional>

#include "device/PassThroughChannel.h"
#include "device/Transport.h"

namespace kestrel::device {

// Discovery by drive letter: every drive from C to Z is opened, asked for its inquiry identity and
// its information block, and recorded; drives carrying the same serial text are slots of one
// reader. The two pass-through transports differ only in the identity test and the block read.
struct DriveLetterScanRules {
    // The inquiry data (at least 36 bytes) of a drive: is it a reader?
    std::function<bool(const uint8_t* inquiry)> isReader;
    // Reads the information block of the open drive into the scan's block; false when the drive does
    // not answer.
    std::function<bool(DeviceInfoBlock& block)> readDeviceInfo;
};

// Found when at least one device was recorded.
DiscoveryResult ScanDriveLetters(DeviceContext& context, PassThroughChannel& channel, const DriveLetterScanRules& rules);

} // namespace kestrel::device
