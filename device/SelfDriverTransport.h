#pragma once
#include <string>
#include <vector>

#include "device/PassThroughChannel.h"
#include "device/Transport.h"
#include "platform/OwnedHandle.h"

namespace kestrel::device {

// Windows 2000 with the self driver DARIVA.SYS: discovery and the counts travel as the driver's FF
// CDBs through the drive-letter pass-through; the ISP commands are the driver's own requests on
// its control handle, each with the one 65,552-byte packet.
class SelfDriverTransport : public Transport {
public:
    explicit SelfDriverTransport(DeviceContext& context) : c_(context), channel_(context.platform) {}

    TransportKind Kind() const override { return TransportKind::SelfDriver; }
    // A presence check: the driver is opened and closed again at once.
    OpenResult OpenTransport() override { return Open(true); }
    uint8_t GetDeviceCount() override;
    uint8_t GetSlotCount() override;
    DiscoveryResult DiscoverDevices(const InquiryIdentities& identities, const DiscoveryOptions& options) override;
    void CloseTransport() override { channel_.CloseDrive(); }


    bool EnterIsp() override;
    bool GetIspStatus(uint8_t& status) override;
    // The image's first imageLength bytes travel in the packet; transferLength is not used.
    bool TransferCode(TransferMode mode, const uint8_t* image, uint32_t imageLength, uint32_t transferLength) override;

    // Opens the first drive letter of the selected record, for the counts.
    bool OpenSelectedDrive() { return channel_.OpenSelectedDrive(c_.state.table); }
    // Opens the control handle; with checkOnly it is closed again at once. A failed open writes
    // the diagnostic console line.
    OpenResult Open(bool checkOnly);
    // The 512-byte information block through the drive handle: FF 13, and FF 03 only when FF 13
    // fails or is rejected.
    bool ReadDeviceInfo(DeviceInfoBlock& block);

protected:
    bool StartRun() override;
    void EndRun() override { control_.reset(); }

private:
    uint8_t CountOf(CommandKind kind);
    bool Request(const DeviceCommand& command, const uint8_t* data, uint32_t dataLength, uint8_t* result);

    DeviceContext& c_;
    // Discovery and the counts: the FF CDBs through the drive letters.
    PassThroughChannel channel_;
    // A run: the driver's control handle and the one packet of its requests.
    platform::FileHandle control_;
    std::vector<uint8_t> packet_ = std::vector<uint8_t>(platform::SelfDriverPacket::Size, 0);
};

} // namespace kestrel::device
