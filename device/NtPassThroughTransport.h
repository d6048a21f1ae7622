#pragma once
#include "device/PassThroughChannel.h"
#include "device/Transport.h"

namespace kestrel::device {

// The NT line's transport: each card slot is a removable drive, opened by its letter, and the
// vendor commands travel as SCSI pass-through requests. No driver of its own.
class NtPassThroughTransport : public Transport {
public:
    explicit NtPassThroughTransport(DeviceContext& context) : c_(context), channel_(context) {}

    TransportKind Kind() const override { return TransportKind::NtPassThrough; }
    int OpenTransport() override { return 1; }
    uint8_t GetDeviceCount() override { return 0; }
    uint8_t GetSlotCount() override { return 0; }
    int DiscoverDevices(const InquiryIdentities& identities, bool reportMissingAspi) override;
    void CloseTransport() override { channel_.CloseDrive(); }

    bool BeginRun() override;
    void EndRun() override { channel_.CloseDrive(); }
    void StageImage(const uint8_t* image, uint32_t length) override { channel_.Stage(image, length); }

    bool EnterIsp() override;
    bool GetIspStatus(uint8_t& status) override;
    bool TransferCode(uint8_t mode, const uint8_t* image, uint32_t imageLength, uint32_t transferLength) override;

    // Opens the first drive letter of the selected record: 0 on success, 1 on failure (an empty
    // record fails without touching the platform).
    int OpenSelectedDrive();
    // 36 bytes of inquiry data for the logical unit.
    bool Inquiry(uint8_t lun, uint8_t* data);
    bool ReadDeviceInfo(DeviceInfoBlock& block);

private:
    bool SendIspCommand(const DeviceCommand& command);
    DeviceContext& c_;
    PassThroughChannel channel_;
};

} // namespace kestrel::device
