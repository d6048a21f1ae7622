#include "device/DriveLetterScan.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "device/Discovery.h"

namespace kestrel::device {
namespace {

std::array<uint8_t, 12> SerialOf(const DeviceInfoBlock& block) {
    std::array<uint8_t, 12> serial{};
    for (size_t i = 0; i < serial.size(); ++i) serial[i] = block[InfoBlock::Serial + 2 * i];
    return serial;
}

void RecordDrive(DeviceState& state, uint8_t letter) {
    auto& table = state.table;
    const auto serial = SerialOf(state.infoBlock);
    for (auto& record : table.records) {
        if (record.present && record.stringSerial == serial) {
            // Another slot of a known reader; a sixth letter is not recorded.
            if (record.slotCount >= MaxSlotsPerDevice) return;
            record.driveLetters[record.slotCount] = letter;
            ++record.slotCount;
            table.slotCount = record.slotCount;
            return;
        }
    }
    for (int i = 0; i < MaxDevices; ++i) {
        auto& record = table.records[i];
        if (record.present) continue;
        record.slotCount = 1;
        record.driveLetters[0] = letter;
        FillDeviceRecord(state, i);
        ++table.deviceCount;
        return;
    }
    // Ten readers are known already: the drive is ignored.
}

} // namespace

int ScanDriveLetters(DeviceContext& c, PassThroughChannel& channel, const DriveLetterScanRules& rules) {
    c.state.passThrough.driveHandle = platform::InvalidHandle;
    const uint32_t mask = c.platform.GetLogicalDrives();
    for (int bit = 2; bit <= 25; ++bit) {
        if (!(mask & (1u << bit))) continue;
        const auto letter = static_cast<uint8_t>('A' + bit);
        if (!channel.OpenDrive(letter)) continue;

        std::array<uint8_t, DeviceInfoBlockSize> scratch{};
        DeviceCommand inquiry{.kind = CommandKind::Inquiry};
        auto request = EncodePassThrough(inquiry);
        const bool answered = channel.Send(*request).delivered;
        if (answered) std::memcpy(scratch.data(), channel.Data(), 36);

        if (answered && rules.isReader(scratch.data()) && rules.readDeviceInfo()) RecordDrive(c.state, letter);
        channel.CloseDrive();
    }
    return c.state.table.deviceCount != 0 ? 0 : 1;
}

} // namespace kestrel::device
