#include "device/DriveLetterScan.h"

#include <array>
#include <cstring>

#include "device/Discovery.h"

namespace kestrel::device {

DiscoveryResult ScanDriveLetters(DeviceContext& c, PassThroughChannel& channel, const DriveLetterScanRules& rules) {
    channel.CloseDrive();
    // The scan's own information block, as a fresh discovery leaves it: a reader whose read fills
    // fewer bytes keeps the rest of it.
    DeviceInfoBlock block = EmptyInfoBlock();
    const uint32_t mask = c.platform.GetLogicalDrives();
    for (int bit = 2; bit <= 25; ++bit) {
        if (!(mask & (1u << bit))) continue;
        const auto letter = static_cast<uint8_t>('A' + bit);
        if (!channel.OpenDrive(letter)) continue;

        std::array<uint8_t, DeviceInfoBlockSize> scratch{};
        const bool answered = channel.Send(EncodePassThrough({.kind = CommandKind::Inquiry})).delivered;
        if (answered) std::memcpy(scratch.data(), channel.Data(), 36);

        if (answered && rules.isReader(scratch.data()) && rules.readDeviceInfo(block))
            RecordReaderSlot(c.state, block, {.driveLetter = letter});
        channel.CloseDrive();
    }
    return c.state.table.deviceCount != 0 ? DiscoveryResult::Found : DiscoveryResult::NoneFound;
}

} // namespace kestrel::device
