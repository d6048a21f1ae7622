/*
 * Keeps the table of discovered readers in DeviceState and routes open, close and discovery to the
 * active transport. A scan passes each information block to RecordReaderSlot. It either adds a
 * slot to the record that already holds the same serial text, or fills the first free record
 * through FillDeviceRecord. That decodes the block and rewrites state.familyCode from the revision
 * as read. RebuildFamilyCode and MakeSelectionCurrent later recompute the family code, and the
 * slot count, from the selected record instead.
 */
#include "device/Discovery.h"

#include <algorithm>
#include <cstring>

#include "device/FamilyCode.h"

namespace kestrel::device {
namespace {

// The offset plus N must lie inside the block, because memcpy checks nothing.
template <size_t N>
void CopyBlock(std::array<uint8_t, N>& field, const DeviceInfoBlock& block, size_t offset) {
    std::memcpy(field.data(), block.data() + offset, N);
}

// Readers whose hardware revision is none of the known ones are recorded with a zero revision.
bool IsKnownHardware(const std::array<uint8_t, 3>& hw, const std::string& familyCode) {
    // The three revision matches come first. Only when none of them fits is the family code
    // consulted, which FillDeviceRecord has just derived from this same revision.
    if (hw == HardwareVersion1) return true;
    if (hw[0] == 0x61 && hw[1] == 0x38) return true;
    if (hw == std::array<uint8_t, 3>{0x61, 0x13, 0x47}) return true;
    return IsKnownFamily(familyCode);
}

// The one writer of familyCode.
void SetFamilyCode(DeviceState& state, const std::array<uint8_t, 3>& hardwareRevision) {
    // Six hex digits of the three bytes, so the revision {0x58, 0x07, 0x12} gives "580712".
    state.familyCode = FamilyCodeOf(hardwareRevision);
}

} // namespace

const DeviceRecord& SelectedRecord(const DeviceTable& table) {
    static const DeviceRecord empty{};
    // A selection index at or past records.size() yields a shared default-constructed record
    // instead of reading out of range.
    return table.selectedDevice < table.records.size() ? table.records[table.selectedDevice] : empty;
}

// Assigning a fresh table resets the records, the counts and the selection together. familyCode
// lives outside the table and is left as it is.
void ClearDeviceTable(DeviceState& state) { state.table = DeviceTable{}; }

DeviceInfoBlock EmptyInfoBlock() {
    DeviceInfoBlock block{};
    block[InfoBlock::OemCode] = 0xFF;
    block[InfoBlock::CemCode] = 0xFF;
    return block;
}

std::array<uint8_t, 12> SerialOf(const DeviceInfoBlock& block) {
    std::array<uint8_t, 12> serial{};
    // Takes every other byte from InfoBlock::Serial: i = 0..11 reads offsets 0, 2, ..., 22 past
    // it.
    for (size_t i = 0; i < serial.size(); ++i) serial[i] = block[InfoBlock::Serial + 2 * i];
    return serial;
}

void DecodeInfoBlock(const DeviceInfoBlock& b, DeviceRecord& r) {
    CopyBlock(r.stringManufacturer, b, InfoBlock::Manufacturer);
    CopyBlock(r.stringProduct, b, InfoBlock::Product);
    r.stringSerial = SerialOf(b);
    CopyBlock(r.inquiryVendor, b, InfoBlock::InquiryVendor);
    CopyBlock(r.inquiryProduct, b, InfoBlock::InquiryProduct);
    CopyBlock(r.inquiryRevision, b, InfoBlock::InquiryRevision);
    // The block stores each id low byte first and the record keeps it high byte first, so bytes
    // {0x34, 0x12} become {0x12, 0x34}, which UsbIds prints as "1234".
    r.vendorId = {b[InfoBlock::VendorId + 1], b[InfoBlock::VendorId]};
    r.productId = {b[InfoBlock::ProductId + 1], b[InfoBlock::ProductId]};
    CopyBlock(r.firmwareVersion, b, InfoBlock::FirmwareVersion);
    CopyBlock(r.hardwareRevision, b, InfoBlock::HardwareRevision);
    if (r.hardwareRevision == HardwareVersion1) {
        // The sub-controller's revision text is stored with each byte pair swapped.
        for (size_t i = 0; i < 8; i += 2) {
            // Four pairs cover eight bytes: block bytes 0,1 land in record bytes 1,0, then 2,3
            // land in 3,2, and so on.
            r.msFirmwareVersion[i] = b[InfoBlock::MsFirmwareVersion + i + 1];
            r.msFirmwareVersion[i + 1] = b[InfoBlock::MsFirmwareVersion + i];
        }
    } else {
        r.msFirmwareVersion[4] = 0;
    }
    CopyBlock(r.usb20FirmwareVersion, b, InfoBlock::Usb20FirmwareVersion);
    CopyBlock(r.baseFirmwareVersion, b, InfoBlock::BaseFirmwareVersion);
}

void FillDeviceRecord(DeviceState& state, const DeviceInfoBlock& block, int index) {
    // index must be below the records' size; RecordReaderSlot only passes a free index below
    // MaxDevices.
    auto& r = state.table.records[static_cast<size_t>(index)];
    r.present = 1;
    DecodeInfoBlock(block, r);

    // The code of the revision as read stays current until the next rebuild from a record.
    SetFamilyCode(state, r.hardwareRevision);
    // Normalising comes after SetFamilyCode, so the family code keeps the revision as read even
    // when the record's revision becomes zero. A later rebuild from this record would give
    // "000000".
    if (!IsKnownHardware(r.hardwareRevision, state.familyCode)) r.hardwareRevision = {0, 0, 0};
}

void RecordReaderSlot(DeviceState& state, const DeviceInfoBlock& block, const SlotPlace& place) {
    auto& table = state.table;
    // Identity is the serial text alone. Two blocks with equal serial bytes count as one reader,
    // whatever their drive letter or bus place.
    const auto serial = SerialOf(block);
    for (auto& record : table.records) {
        if (record.present && record.stringSerial == serial) {
            // Another slot of a known reader; a sixth one is not recorded.
            if (record.slotCount >= MaxSlotsPerDevice) return;
            // The current slotCount is the index into driveLetters, so slot n's letter goes to
            // index n-1. A slot without a letter still uses up its index.
            if (place.driveLetter) record.driveLetters[record.slotCount] = *place.driveLetter;
            ++record.slotCount;
            // The table-wide count now follows the reader just extended, not the selected one.
            table.slotCount = record.slotCount;
            return;
        }
    }
    // The first record with present unset is taken, so a gap earlier in the table is filled before
    // later free records.
    for (int i = 0; i < MaxDevices; ++i) {
        auto& record = table.records[static_cast<size_t>(i)];
        if (record.present) continue;
        // Slot fields are set before FillDeviceRecord because decoding leaves slot count, letters
        // and bus place untouched.
        record.slotCount = 1;
        if (place.driveLetter) record.driveLetters[0] = *place.driveLetter;
        if (place.aspiAdapterTarget) {
            // The ASPI scan also makes the new reader's count the current one.
            table.slotCount = 1;
            record.aspiAdapter = place.aspiAdapterTarget->first;
            record.aspiTarget = place.aspiAdapterTarget->second;
        }
        FillDeviceRecord(state, block, i);
        // Counts readers only; extra slots of a known reader never raise it.
        ++table.deviceCount;
        return;
    }
}

void ResetSelection(DeviceState& state) {
    // The records themselves are kept; only the counts, the selection and the family code go.
    state.table.deviceCount = 0;
    state.table.slotCount = 0;
    state.table.selectedDevice = 0;
    state.familyCode.clear();
}

// With an out-of-range selection, the default record from SelectedRecord supplies the revision.
void RebuildFamilyCode(DeviceState& state) { SetFamilyCode(state, SelectedRecord(state.table).hardwareRevision); }

void MakeSelectionCurrent(DeviceState& state) {
    RebuildFamilyCode(state);
    state.table.slotCount = SelectedRecord(state.table).slotCount;
}

OpenResult OpenTransport(Transports& transports) {
    auto* t = transports.Active();
    // With no active transport the result is Failed rather than a call through null.
    return t ? t->OpenTransport() : OpenResult::Failed;
}

void CloseTransport(Transports& transports) {
    if (auto* t = transports.Active()) t->CloseTransport();
}

DiscoveryResult DiscoverDevices(Transports& transports, const InquiryIdentities& identities,
                                const DiscoveryOptions& options) {
    auto* t = transports.Active();
    if (!t) return DiscoveryResult::NoneFound;
    auto& context = transports.Context();
    ClearDeviceTable(context.state);
    context.log.Clear();
    const DiscoveryResult result = t->DiscoverDevices(identities, options);
    // Set after the scan, so the first record is selected on return. familyCode still holds the
    // code of the last record filled.
    context.state.table.selectedDevice = 0;
    return result;
}

uint8_t OpenStatusOf(OpenResult result) { return result == OpenResult::Opened ? 0 : 1; }

// Any value the switch does not handle falls through to 1 after it.
uint8_t OpenStatusOf(DiscoveryResult result, TransportKind kind) {
    switch (result) {
    case DiscoveryResult::Found:
        return 0;
    case DiscoveryResult::NoneFound:
        return 1;
    case DiscoveryResult::Stopped:
        // Only PortDriver turns Stopped into 2; every other kind treats it like NoneFound.
        return kind == TransportKind::PortDriver ? 2 : 1;
    }
    return 1;
}

} // namespace kestrel::device
