#include "device/SelfDriverTransport.h"

#include <cstring>
#include <span>

#include "device/DriveLetterScan.h"
#include "device/DriverDeviceName.h"
#include "device/Texts.h"

namespace kestrel::device {
namespace {

// The only reader identity the driver serves: vendor, product and revision alike.
constexpr std::string_view ReaderIdentity = "        USB Reader      01.A";
constexpr size_t SelfDriverBlockSize = 512;

} // namespace

OpenResult SelfDriverTransport::Open(bool checkOnly) {
    // The driver is opened without sharing: a handle this transport still held is given back first.
    control_.reset();
    control_ = platform::OpenFile(c_.platform, DriverDeviceName(c_.state.driver.driverFileName),
                                  platform::GenericRead | platform::GenericWrite, 0, 0);
    if (!control_) {
        c_.platform.ConsoleLine(texts::SelfDriverLoadFailedConsole);
        return OpenResult::Failed;
    }
    if (checkOnly) control_.reset();
    return OpenResult::Opened;
}

uint8_t SelfDriverTransport::CountOf(CommandKind kind) {
    if (Open(true) != OpenResult::Opened) return 0;
    if (!channel_.Send(EncodeSelfDriverPassThrough({.kind = kind})).delivered) return 0;
    return channel_.Data()[0];
}

uint8_t SelfDriverTransport::GetDeviceCount() { return CountOf(CommandKind::GetDeviceCount); }
uint8_t SelfDriverTransport::GetSlotCount() { return CountOf(CommandKind::GetSlotCount); }

bool SelfDriverTransport::ReadDeviceInfo(DeviceInfoBlock& block) {
    // A read the drive rejects (a check condition: no driver above it, or one that knows only the
    // older form) is a failed read too, so it never records a blank block as a reader.
    auto read = [this](bool olderForm) {
        const auto result = channel_.Send(EncodeSelfDriverPassThrough({.kind = CommandKind::ReadDeviceInfo}, olderForm));
        return result.delivered && result.scsiStatus == 0;
    };
    if (!read(false) && !read(true)) return false;
    std::memcpy(block.data(), channel_.Data(), SelfDriverBlockSize);
    return true;
}

DiscoveryResult SelfDriverTransport::DiscoverDevices(const InquiryIdentities&, const DiscoveryOptions&) {
    DriveLetterScanRules rules;
    // Unlike the plain pass-through, the revision text is part of the identity here.
    rules.isReader = [](const uint8_t* inquiry) {
        return std::memcmp(inquiry + 8, ReaderIdentity.data(), ReaderIdentity.size()) == 0;
    };
    rules.readDeviceInfo = [this](DeviceInfoBlock& block) { return ReadDeviceInfo(block); };
    return ScanDriveLetters(c_, channel_, rules);
}

bool SelfDriverTransport::StartRun() {
    if (Open(false) == OpenResult::Opened) return true;
    c_.log.AppendLine(texts::SelfDriverLoadFailedLine);
    return false;
}

bool SelfDriverTransport::Request(const DeviceCommand& command, const uint8_t* data, uint32_t dataLength,
                                  uint8_t* result) {
    const auto request = EncodeSelfDriverRequest(command);
    // The driver writes its result into the caller's area; the packet names it by its address.
    WriteSelfDriverPacket(packet_, request, BufferAddress(result), std::span<const uint8_t>(data, data ? dataLength : 0));
    uint32_t returned = 0;
    return c_.platform.DeviceIoControl(control_.get(), request.code, packet_.data(),
                                       static_cast<uint32_t>(packet_.size()), result, request.outLength, &returned);
}

bool SelfDriverTransport::EnterIsp() {
    uint8_t result = 0;
    return Request({.kind = CommandKind::EnterIsp}, nullptr, 0, &result);
}

bool SelfDriverTransport::GetIspStatus(uint8_t& status) {
    uint8_t result = 0;
    const bool ok = Request({.kind = CommandKind::GetIspStatus}, nullptr, 0, &result);
    status = result;
    return ok;
}

bool SelfDriverTransport::TransferCode(TransferMode mode, const uint8_t* image, uint32_t imageLength, uint32_t) {
    uint32_t result = 0;
    return Request(TransferCommand(mode, imageLength, 0), image, imageLength, reinterpret_cast<uint8_t*>(&result));
}

} // namespace kestrel::device
