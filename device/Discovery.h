#pragma once
#include <array>
#include <cstdint>
#include <optional>

#include "device/DeviceState.h"
#include "device/Transports.h"

namespace kestrel::device {

// The transport-neutral operations, routed to the active transport at every call. On an
// unsupported system they do nothing: opens fail, nothing is found.
OpenResult OpenTransport(Transports& transports);
void CloseTransport(Transports& transports);

// Empties the device table and the report, then runs the active transport's discovery.
DiscoveryResult DiscoverDevices(Transports& transports, const InquiryIdentities& identities,
                                const DiscoveryOptions& options = {});

// The numbers the main window keeps in openStatus: 0 for success. A stopped port-driver scan is 2
// on the USB 1.1 driver and 1 on the USB 2.0 one.
uint8_t OpenStatusOf(OpenResult result);
uint8_t OpenStatusOf(DiscoveryResult result, TransportKind kind);

// The identity fields of a record as the block gives them (strings, inquiry texts, ids, versions,
// the hardware revision as read); presence, slots, letters and bus place are left as they are.
void DecodeInfoBlock(const DeviceInfoBlock& block, DeviceRecord& record);

// Copies a scan's information block into record index, marks it present, rebuilds the family code
// and normalises an unknown hardware revision to zero.
void FillDeviceRecord(DeviceState& state, const DeviceInfoBlock& block, int index);

// Empties the table as discovery does before it starts.
void ClearDeviceTable(DeviceState& state);

// An information block before anything was read into it: zeros, with no OEM or CEM code (0xFF).
DeviceInfoBlock EmptyInfoBlock();

// The reader's serial text: the low bytes of the twelve 16-bit characters of the block.
std::array<uint8_t, 12> SerialOf(const DeviceInfoBlock& block);

// Where a scan met a reader: the drive letter of a slot, or a place on the ASPI bus.
struct SlotPlace {
    std::optional<uint8_t> driveLetter{};
    std::optional<std::pair<uint8_t, uint8_t>> aspiAdapterTarget{};
};

// Records the reader whose block a scan read: a reader whose serial text is already in the table
// gains a slot (at most five), otherwise the first free record is filled. With ten readers known,
// another one is not recorded.
void RecordReaderSlot(DeviceState& state, const DeviceInfoBlock& block, const SlotPlace& place);

// Start-up: no reader counted or selected, no family code.
void ResetSelection(DeviceState& state);
// The family code of the selected record becomes the current one (before a programming job).
void RebuildFamilyCode(DeviceState& state);
// The window's selection becomes current: the family code and the slot count of the selected
// record.
void MakeSelectionCurrent(DeviceState& state);

} // namespace kestrel::device
