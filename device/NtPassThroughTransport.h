#pragma once
#include "device/PassThroughChannel.h"
#include "device/Transport.h"

namespace kestrel::device {

// The NT line's transport: each card slot is a removable drive, opened by its letter, and the
// vendor commands travel as SCSI pass-through requests. No driver of its own.
class NtPassThroughTransport : public Transport {
public:
    explicit NtPassThroughTransport(DeviceContext& context) : c_(context), channel_(context.platform) {}

    TransportKind Kind() const override { return TransportKind::NtPassThrough; }
    OpenResult OpenTransport() override { return OpenResult::Failed; }
    uint8_t GetDeviceCount() override { return 0; }
    uint8_t GetSlotCount() override { return 0; }
    DiscoveryResult DiscoverDevices(const InquiryIdentities& identities, const DiscoveryOptions& options) override;
    void CloseTransport() override { channel_.CloseDrive(); }


    bool EnterIsp() override;
    bool GetIspStatus(uint8_t& status) override;
    // The image goes through the request area: its first imageLength bytes, then zeros.
    bool TransferCode(TransferMode mode, const uint8_t* image, uint32_t imageLength, uint32_t transferLength) override;

    // Opens the first drive letter of the selected record (an empty record fails without touching
    // the platform).
    bool OpenSelectedDrive();
    // 36 bytes of inquiry data for the logical unit.
    bool Inquiry(uint8_t lun, uint8_t* data);
    bool ReadDeviceInfo(DeviceInfoBlock& block);

protected:
    bool StartRun() override;
    void EndRun() override { channel_.CloseDrive(); }

private:
    bool SendIspCommand(const DeviceCommand& command);
    DeviceContext& c_;
    PassThroughChannel channel_;
};

} // namespace kestrel::device
