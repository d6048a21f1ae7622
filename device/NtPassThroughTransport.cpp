/*
 * Carries the NT line's vendor commands as SCSI pass-through requests on one opened drive letter,
 * all through this transport's single channel. A run starts by opening the selected record's first
 * drive letter. Each command is encoded, sent, and its answer copied out of the channel's shared
 * data area before the next request clears and reuses it. Discovery hands the channel to the
 * drive-letter scan, with rules that recognize a reader by its inquiry identity.
 */
#include "device/NtPassThroughTransport.h"

#include <cstring>

#include "device/DriveLetterScan.h"
#include "device/Texts.h"

namespace kestrel::device {

bool NtPassThroughTransport::OpenSelectedDrive() { return channel_.OpenSelectedDrive(c_.state.table); }

bool NtPassThroughTransport::StartRun() {
    if (OpenSelectedDrive()) return true;
    c_.log.AppendLine(texts::AccessDiskFailedLine);
    return false;
}

bool NtPassThroughTransport::Inquiry(uint8_t lun, uint8_t* data) {
    // Only delivery is checked here, not the SCSI status, and the 36 bytes are copied at once
    // because the next request reuses the data area.
    if (!channel_.Send(EncodePassThrough({.kind = CommandKind::Inquiry, .lun = lun})).delivered) return false;
    std::memcpy(data, channel_.Data(), 36);
    return true;
}

bool NtPassThroughTransport::ReadDeviceInfo(DeviceInfoBlock& block) {
    if (!channel_.Send(EncodePassThrough({.kind = CommandKind::ReadDeviceInfo})).delivered) return false;
    std::memcpy(block.data(), channel_.Data(), block.size());
    return true;
}

bool NtPassThroughTransport::SendIspCommand(const DeviceCommand& command) {
    auto result = channel_.Send(EncodePassThrough(command));
    // An ISP command counts only when the platform carried it and the drive answered SCSI status 0
    // (GOOD).
    return result.delivered && result.scsiStatus == 0;
}

bool NtPassThroughTransport::EnterIsp() { return SendIspCommand({.kind = CommandKind::EnterIsp}); }

bool NtPassThroughTransport::GetIspStatus(uint8_t& status) {
    const bool ok = SendIspCommand({.kind = CommandKind::GetIspStatus});
    // The status byte is taken from the data area whether or not the command succeeded, so callers
    // must check the return value first.
    status = channel_.Data()[0];
    return ok;
}

bool NtPassThroughTransport::TransferCode(TransferMode mode, const uint8_t* image, uint32_t imageLength,
                                          uint32_t transferLength) {
    const auto request = EncodePassThrough(TransferCommand(mode, imageLength, transferLength));
    const auto result = channel_.SendData(request, image, imageLength);
    return result.delivered && result.scsiStatus == 0;
}

DiscoveryResult NtPassThroughTransport::DiscoverDevices(const InquiryIdentities& identities, const DiscoveryOptions&) {
    DriveLetterScanRules rules;
    // Vendor and product identify a reader; the revision text is not compared.
    rules.isReader = [&identities](const uint8_t* inquiry) {
        // Standard inquiry data holds the vendor at offset 8 (8 bytes) and the product at offset
        // 16 (16 bytes), 24 bytes in all; the revision at offset 32 lies outside the compare.
        return std::memcmp(inquiry + 8, identities.a.data(), 24) == 0 ||
               std::memcmp(inquiry + 8, identities.b.data(), 24) == 0;
    };
    rules.readDeviceInfo = [this](DeviceInfoBlock& block) { return ReadDeviceInfo(block); };
    return ScanDriveLetters(c_, channel_, rules);
}

} // namespace kestrel::device
