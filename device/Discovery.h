#pragma once
#include <cstdint>

#include "device/DeviceState.h"
#include "device/Transports.h"

namespace kestrel::device {

// The transport-neutral operations, routed to the active transport at every call. On an
// unsupported system they do nothing: opens and discovery return 1, counts are 0.
int OpenTransport(Transports& transports);
uint8_t GetDeviceCount(Transports& transports);
uint8_t GetSlotCount(Transports& transports);
void CloseTransport(Transports& transports);

// Empties the device table, the information block and the report, then runs the active
// transport's discovery. 0 on success.
int DiscoverDevices(Transports& transports, const InquiryIdentities& identities, bool reportMissingAspi);

// Copies the shared information block into record index, marks it present, rebuilds the family
// code and normalises an unknown hardware revision to zero.
void FillDeviceRecord(DeviceState& state, int index);

// Empties the table and the information block as discovery does before it starts.
void ClearDeviceTable(DeviceState& state);

} // namespace kestrel::device
