/*
 * Talks to a Windows port driver opened by name, in two packet dialects that share one connection:
 * its handle, plus the count, version, status and data buffers that the packets point at. The base
 * class opens and closes that handle, asks for the controller and slot counts, and runs discovery,
 * calling the dialect's Identify for each controller it keeps. The USB 1.1 dialect sends function
 * packets and can switch a Memory Stick sub-controller. The USB 2.0 dialect sends CDB packets and
 * closes the handle after discovery. Commands after discovery address the selected reader.
 */
#include "device/PortDriverTransport.h"

#include <algorithm>
#include <cstring>

#include "device/Discovery.h"
#include "device/DriveLetterKeys.h"
#include "device/DriverDeviceName.h"
#include "device/Texts.h"
#include "platform/WireLayouts.h"

namespace kestrel::device {
namespace {

// A driver that counts 128 controllers or more answers nonsense; like one that counts none, it is
// taken to have one controller with one slot.
constexpr uint8_t ImplausibleCount = 128;
constexpr uint8_t SlotsOfAnAssumedController = 1;
// Version records whose OEM and CEM codes are both 7 belong to USB 2.0 firmware.
constexpr uint8_t Usb20VersionCode = 0x07;

} // namespace

OpenResult PortDriverTransportBase::OpenTransport() {
    // One port handle at most: a handle this transport still holds (a USB 1.1 discovery leaves it
    // open) is closed before the driver is opened again, or the driver would refuse the new open.
    CloseTransport();
    Port().handle = platform::OpenFile(c_.platform, DriverDeviceName(c_.state.driver.driverFileName),
                                       platform::GenericRead | platform::GenericWrite, 0, OpenFlags());
    return Port().handle ? OpenResult::Opened : OpenResult::Failed;
}

void PortDriverTransportBase::CloseTransport() { Port().handle.reset(); }

bool PortDriverTransportBase::SendFunction(const FunctionPacketRequest& request, uint8_t* buffer, uint32_t outLength) {
    // The packet carries buffer's address, so the driver reads its input from that memory and
    // writes its answer back into it, up to outLength.
    const auto packet = FunctionPacketBytes(request, BufferAddress(buffer));
    uint32_t returned = 0;
    return c_.platform.DeviceIoControl(Port().handle.get(), request.requestCode, packet.data(),
                                       static_cast<uint32_t>(packet.size()), buffer, outLength, &returned);
}

uint8_t PortDriverTransportBase::GetDeviceCount() {
    auto& area = Port().countArea;
    // The count area is shared with SlotCountOf and cleared first. A failed call yields 0, which
    // discovery treats like a driver that counts nothing.
    area.fill(0);
    const auto request = CountRequest(CommandKind::GetDeviceCount, 0);
    return SendFunction(request, area.data(), request.outLength) ? area[0] : 0;
}

uint8_t PortDriverTransportBase::GetSlotCount() { return SlotCountOf(Controller()); }

uint8_t PortDriverTransportBase::SlotCountOf(uint8_t controller) {
    auto& area = Port().countArea;
    area.fill(0);
    const auto request = CountRequest(CommandKind::GetSlotCount, controller);
    return SendFunction(request, area.data(), request.outLength) ? area[0] : 0;
}

void PortDriverTransportBase::ReadDriveLetters(int index) {
    auto& record = c_.state.table.records[static_cast<size_t>(index)];
    // Slots beyond MaxSlotsPerDevice are never read, so driveLetters is not overrun by a larger
    // slotCount. Each letter comes from the registry under the dialect's DriveLetterKey.
    for (int slot = 0; slot < record.slotCount && slot < MaxSlotsPerDevice; ++slot)
        record.driveLetters[static_cast<size_t>(slot)] = ReadDriveLetter(c_.platform, DriveLetterKey(record, slot));
}

DiscoveryResult PortDriverTransportBase::DiscoverDevices(const InquiryIdentities&, const DiscoveryOptions&) {
    auto& table = c_.state.table;
    table.deviceCount = 0;
    table.slotCount = 0;
    const uint8_t counted = GetDeviceCount();
    // For example, a count of 0 or of 200 gives one device with one slot, and no slot count is
    // asked for. A count of 3 keeps all three controllers, and each is asked for its slots.
    const bool assumed = counted == 0 || counted >= ImplausibleCount;
    if (assumed) {
        table.deviceCount = 1;
        table.slotCount = SlotsOfAnAssumedController;
    } else {
        // The table has room for ten readers; controllers beyond them are not probed.
        table.deviceCount = std::min<uint8_t>(counted, MaxDevices);
    }

    for (int i = 0; i < table.deviceCount; ++i) {
        // In the assumed case, slotCount keeps the 1 set above. Otherwise each controller's count
        // overwrites table.slotCount, so after the loop it holds the last probed controller's
        // count.
        if (!assumed) table.slotCount = SlotCountOf(static_cast<uint8_t>(i));
        // A controller without slots, or with more than a record holds, is left out but counted.
        if (table.slotCount == 0 || table.slotCount > MaxSlotsPerDevice) continue;
        table.records[static_cast<size_t>(i)].slotCount = table.slotCount;
        // A failed Identify stops discovery at once; Identify has already closed the port handle.
        if (!Identify(i)) {
            table.selectedDevice = 0;
            return DiscoveryResult::Stopped;
        }
    }
    // Reader 0 is selected on both exits, so the run's commands address the first controller
    // unless the caller picks another.
    table.selectedDevice = 0;
    // The USB 2.0 dialect closes the handle here, while the USB 1.1 dialect leaves it open for
    // what follows.
    if (ClosesAfterDiscovery()) CloseTransport();
    return DiscoveryResult::Found;
}

// The USB 1.1 dialect.

FunctionPacketRequest PortDriverTransport::CountRequest(CommandKind kind, uint8_t controller) const {
    return EncodePortDriver({.kind = kind, .device = controller});
}

bool PortDriverTransport::ReadDeviceInfo(uint8_t controller, bool secondForm) {
    const auto request = EncodePortDriver({.kind = CommandKind::ReadDeviceInfo, .device = controller}, secondForm);
    return SendFunction(request, block_.data(), request.outLength);
}

bool PortDriverTransport::ReadFirmwareVersion(uint8_t controller) {
    auto& area = Port().versionArea;
    area.fill(0);
    const auto request = EncodePortDriver({.kind = CommandKind::ReadFirmwareVersion, .device = controller});
    return SendFunction(request, area.data(), request.outLength);
}

bool PortDriverTransport::Identify(int index) {
    auto& block = block_;
    auto clearBlock = [&block] { block = EmptyInfoBlock(); };
    const auto controller = static_cast<uint8_t>(index);
    clearBlock();
    // The second request form is tried only when the first fails.
    if (ReadDeviceInfo(controller, false) || ReadDeviceInfo(controller, true)) {
        const auto& version = Port().versionArea;
        // A version record is copied into the block only when bytes 6 and 7 both equal 0x07. A
        // failed read or any other version leaves that part of the block empty.
        if (ReadFirmwareVersion(controller) && version[6] == Usb20VersionCode && version[7] == Usb20VersionCode)
            std::copy(version.begin(), version.end(), block.begin() + InfoBlock::Usb20FirmwareVersion);
        // The filled block stays in block_, where IdentifiedBlock exposes it after discovery.
        FillDeviceRecord(c_.state, block, index);
        ReadDriveLetters(index);
        return true;
    }
    // A controller that gives no block but its version: the version is kept in the block and the
    // record stays empty.
    clearBlock();
    // Discovery stops only when neither the block nor the version can be read, and the handle is
    // closed by then.
    if (!ReadFirmwareVersion(controller)) {
        CloseTransport();
        return false;
    }
    // This copy goes to the FirmwareVersion offset, not Usb20FirmwareVersion. No record is filled,
    // so the record keeps only the slot count that DiscoverDevices set.
    std::copy(Port().versionArea.begin(), Port().versionArea.end(), block.begin() + InfoBlock::FirmwareVersion);
    return true;
}

std::string PortDriverTransport::DriveLetterKey(const DeviceRecord& record, int slot) const {
    return PortDriverLetterKey(record, slot);
}

bool PortDriverTransport::EnterIsp() {
    uint8_t result = 0;
    const auto request = EncodePortDriver({.kind = CommandKind::EnterIsp, .device = Controller()});
    // The driver's answer lands in the local byte and is dropped; only delivery counts.
    return SendFunction(request, &result, request.outLength);
}

bool PortDriverTransport::GetIspStatus(uint8_t& status) {
    uint8_t result = 0;
    const auto request = EncodePortDriver({.kind = CommandKind::GetIspStatus, .device = Controller()});
    const bool ok = SendFunction(request, &result, request.outLength);
    // status is set even when the call fails; it then holds whatever the driver left in result,
    // which starts at 0.
    status = result;
    return ok;
}

bool PortDriverTransport::TransferCode(TransferMode mode, const uint8_t* image, uint32_t imageLength, uint32_t) {
    // The driver reads the image from the buffer the packet names; it gets a copy, so nothing it
    // does can touch the image buffer.
    auto& buffer = Port().dataBuffer;
    // An image longer than the 65,536-byte data buffer is cut to the buffer's size, while the
    // command still states imageLength.
    std::copy_n(image, std::min<size_t>(imageLength, buffer.size()), buffer.begin());
    const auto request = EncodePortDriver(TransferCommand(mode, imageLength, 0, Controller()));
    return SendFunction(request, buffer.data(), request.outLength);
}

bool PortDriverTransport::EnterMsIsp() {
    auto& table = c_.state.table;
    table.selectedDevice = 0;
    // The trigger block: our trigger pattern, then zeros.
    auto& block = Port().dataBuffer;
    // Only the first 512 bytes are cleared, and the trigger pattern then overwrites the start of
    // that block.
    std::fill_n(block.begin(), 512, 0);
    std::copy(std::begin(platform::MemoryStickTrigger), std::end(platform::MemoryStickTrigger), block.begin());
    // The switch always addresses controller 0, matching the selection set above.
    const auto request = EncodePortDriver({.kind = CommandKind::EnterMsIsp, .device = 0, .lun = 0});
    if (SendFunction(request, block.data(), request.outLength)) return true;
    c_.ui.MessageBox(ui::BoxKind::Plain, ui::texts::ApplicationName, texts::WriteDataErrorBox);
    // After the box, the handle is closed, so later commands need the transport to be opened
    // again.
    CloseTransport();
    return false;
}

// The USB 2.0 dialect.

FunctionPacketRequest PortDriver20Transport::CountRequest(CommandKind kind, uint8_t controller) const {
    // Counting uses this encoding's function packet, so GetDeviceCount and SlotCountOf go through
    // SendFunction in both dialects.
    return EncodePortDriver20({.kind = kind, .device = controller}).packet;
}

bool PortDriver20Transport::SendCdb(const DeviceCommand& command, uint8_t* buffer) {
    const auto request = EncodePortDriver20(command);
    // Like the function packet, the CDB packet names the buffer's address, and the driver answers
    // into it up to the command's outLength.
    const auto packet = CdbPacketBytes(request, BufferAddress(buffer));
    uint32_t returned = 0;
    return c_.platform.DeviceIoControl(Port().handle.get(), platform::RequestCode::PortDriver20, packet.data(),
                                       static_cast<uint32_t>(packet.size()), buffer, request.outLength, &returned);
}

bool PortDriver20Transport::Identify(int index) {
    // The block is local: this dialect keeps no identified block.
    DeviceInfoBlock block{};
    // There is no second form and no version fallback here: any failed read closes the handle and
    // stops discovery.
    if (!SendCdb({.kind = CommandKind::ReadDeviceInfo, .device = static_cast<uint8_t>(index)}, block.data())) {
        CloseTransport();
        return false;
    }
    FillDeviceRecord(c_.state, block, index);
    ReadDriveLetters(index);
    return true;
}

std::string PortDriver20Transport::DriveLetterKey(const DeviceRecord& record, int slot) const {
    return Usb20PortDriverLetterKey(record, slot);
}

bool PortDriver20Transport::EnterIsp() {
    return SendCdb({.kind = CommandKind::EnterIsp, .device = Controller()}, nullptr);
}

bool PortDriver20Transport::GetIspStatus(uint8_t& status) {
    auto& area = Port().statusArea;
    // The status area is cleared so that status reads 0 when the driver writes nothing there.
    area.fill(0);
    const bool ok = SendCdb({.kind = CommandKind::GetIspStatus, .device = Controller()}, area.data());
    status = area[0];
    return ok;
}

bool PortDriver20Transport::TransferCode(TransferMode mode, const uint8_t* image, uint32_t imageLength,
                                         uint32_t transferLength) {
    auto& buffer = Port().dataBuffer;
    // transferLength bytes are copied, capped at the buffer. With imageLength 1000 and
    // transferLength 4096, the 3096 bytes after the image go out as the caller's buffer holds
    // them.
    std::copy_n(image, std::min<size_t>(transferLength, buffer.size()), buffer.begin());
    return SendCdb(TransferCommand(mode, imageLength, transferLength, Controller()), buffer.data());
}

} // namespace kestrel::device
