#include "device/Discovery.h"

#include <algorithm>
#include <cstring>

#include "device/FamilyCode.h"

namespace kestrel::device {
namespace {

template <size_t N>
void CopyBlock(std::array<uint8_t, N>& field, const DeviceInfoBlock& block, size_t offset) {
    std::memcpy(field.data(), block.data() + offset, N);
}

// Readers whose hardware revision is none of the known ones are recorded with a zero revision.
bool IsKnownHardware(const std::array<uint8_t, 3>& hw, const std::string& familyCode) {
    if (hw == HardwareVersion1) return true;
    if (hw[0] == 0x61 && hw[1] == 0x38) return true;
    if (hw == std::array<uint8_t, 3>{0x61, 0x13, 0x47}) return true;
    return IsKnownFamily(familyCode);
}

} // namespace

void ClearDeviceTable(DeviceState& state) {
    state.infoBlock.fill(0);
    state.infoBlock[InfoBlock::OemCode] = 0xFF;
    state.infoBlock[InfoBlock::CemCode] = 0xFF;
    state.table = DeviceTable{};
}

void FillDeviceRecord(DeviceState& state, int index) {
    const auto& b = state.infoBlock;
    auto& r = state.table.records[index];
    r.present = 1;
    CopyBlock(r.stringManufacturer, b, InfoBlock::Manufacturer);
    CopyBlock(r.stringProduct, b, InfoBlock::Product);
    for (size_t i = 0; i < r.stringSerial.size(); ++i) r.stringSerial[i] = b[InfoBlock::Serial + 2 * i];
    CopyBlock(r.inquiryVendor, b, InfoBlock::InquiryVendor);
    CopyBlock(r.inquiryProduct, b, InfoBlock::InquiryProduct);
    CopyBlock(r.inquiryRevision, b, InfoBlock::InquiryRevision);
    r.vendorId = {b[InfoBlock::VendorId + 1], b[InfoBlock::VendorId]};
    r.productId = {b[InfoBlock::ProductId + 1], b[InfoBlock::ProductId]};
    CopyBlock(r.firmwareVersion, b, InfoBlock::FirmwareVersion);
    CopyBlock(r.hardwareRevision, b, InfoBlock::HardwareRevision);
    if (r.hardwareRevision == HardwareVersion1) {
        // The sub-controller's revision text is stored with each byte pair swapped.
        for (size_t i = 0; i < 8; i += 2) {
            r.msFirmwareVersion[i] = b[InfoBlock::MsFirmwareVersion + i + 1];
            r.msFirmwareVersion[i + 1] = b[InfoBlock::MsFirmwareVersion + i];
        }
    } else {
        r.msFirmwareVersion[4] = 0;
    }
    CopyBlock(r.usb20FirmwareVersion, b, InfoBlock::Usb20FirmwareVersion);
    CopyBlock(r.baseFirmwareVersion, b, InfoBlock::BaseFirmwareVersion);

    state.familyCode = FamilyCodeOf(r.hardwareRevision);
    if (!IsKnownHardware(r.hardwareRevision, state.familyCode)) r.hardwareRevision = {0, 0, 0};
}

int OpenTransport(Transports& transports) {
    auto* t = transports.Active();
    return t ? t->OpenTransport() : 1;
}

uint8_t GetDeviceCount(Transports& transports) {
    auto* t = transports.Active();
    return t ? t->GetDeviceCount() : 0;
}

uint8_t GetSlotCount(Transports& transports) {
    auto* t = transports.Active();
    return t ? t->GetSlotCount() : 0;
}

void CloseTransport(Transports& transports) {
    if (auto* t = transports.Active()) t->CloseTransport();
}

int DiscoverDevices(Transports& transports, const InquiryIdentities& identities, bool reportMissingAspi) {
    auto* t = transports.Active();
    if (!t) return 1;
    auto& context = transports.Context();
    ClearDeviceTable(context.state);
    context.log.Clear();
    const int result = t->DiscoverDevices(identities, reportMissingAspi);
    context.state.table.selectedDevice = 0;
    return result;
}

} // namespace kestrel::device
