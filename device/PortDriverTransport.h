#pragma once
#include <array>
#include <string>
#include <vector>

#include "device/Discovery.h"
#include "device/Encodings.h"
#include "device/Transport.h"
#include "platform/OwnedHandle.h"

namespace kestrel::device {

// The port driver's one handle and the buffers its packets name (the driver reads a transfer's data
// from them and answers into them). The two packet dialects share it: the driver is one, whichever
// dialect speaks to it (a USB 1.1 discovery leaves it open when the operator then picks the USB 2.0
// driver), and the Memory Stick switch travels on it too.
struct PortDriverConnection {
    platform::FileHandle handle;
    std::array<uint8_t, 8> countArea{};
    std::array<uint8_t, 8> versionArea{};
    std::array<uint8_t, 28> statusArea{};
    std::vector<uint8_t> dataBuffer = std::vector<uint8_t>(65536, 0);
};

// Windows 95/98, and Windows Me with SelfDriverSel: the reader is reached through a port driver
// (*.PDR) opened by name, with small packets on device-control requests. What the two packet
// dialects share is here; each dialect says how it opens, asks, identifies a controller and names
// its drive letters' registry key.
class PortDriverTransportBase : public Transport {
public:
    OpenResult OpenTransport() override;
    uint8_t GetDeviceCount() override;
    uint8_t GetSlotCount() override;
    // Counts the controllers, identifies each and reads its slots' drive letters from the registry.
    DiscoveryResult DiscoverDevices(const InquiryIdentities& identities, const DiscoveryOptions& options) override;
    void CloseTransport() override;

    // The key under which Windows keeps a slot's drive letter for a reader of this dialect.
    virtual std::string DriveLetterKey(const DeviceRecord& record, int slot) const = 0;

protected:
    PortDriverTransportBase(DeviceContext& context, PortDriverConnection& port) : c_(context), port_(port) {}

    // The caller has opened the port handle; a run closes it at its end.
    bool StartRun() override { return true; }
    void EndRun() override { CloseTransport(); }

    virtual uint32_t OpenFlags() const = 0;
    virtual FunctionPacketRequest CountRequest(CommandKind kind, uint8_t controller) const = 0;
    // Fills the information block of controller index and its record; false when discovery has to
    // stop there (the port handle is closed by then).
    virtual bool Identify(int index) = 0;
    virtual bool ClosesAfterDiscovery() const = 0;

    // One request with a function packet; buffer is its data area (also the call's output).
    bool SendFunction(const FunctionPacketRequest& request, uint8_t* buffer, uint32_t outLength);
    void ReadDriveLetters(int index);
    uint8_t SlotCountOf(uint8_t controller);
    // The selected reader, which the run's commands address.
    uint8_t Controller() const { return c_.state.table.selectedDevice; }
    PortDriverConnection& Port() { return port_; }

    DeviceContext& c_;
    PortDriverConnection& port_;
};

// The USB 1.1 dialect (QMDKPDRV.PDR, VA_DOVE.PDR; on Windows Me every port driver): 16-byte function
// packets on request 65.
class PortDriverTransport : public PortDriverTransportBase, public MemoryStickPort {
public:
    PortDriverTransport(DeviceContext& context, PortDriverConnection& port) : PortDriverTransportBase(context, port) {}

    TransportKind Kind() const override { return TransportKind::PortDriver; }
    bool EnterIsp() override;
    bool GetIspStatus(uint8_t& status) override;
    // The image's first imageLength bytes; transferLength is not used.
    bool TransferCode(TransferMode mode, const uint8_t* image, uint32_t imageLength, uint32_t transferLength) override;
    MemoryStickPort* MemoryStick() override { return this; }

    // Switches the sub-controller of reader 0 with the trigger block; on failure the plain "Write
    // data Error\n" box, and the port handle is closed.
    bool EnterMsIsp() override;
    const DeviceInfoBlock& IdentifiedBlock() const override { return block_; }
    // The controller's 8-byte version record into the version area.
    bool ReadFirmwareVersion(uint8_t controller);
    std::string DriveLetterKey(const DeviceRecord& record, int slot) const override;

private:
    uint32_t OpenFlags() const override { return 0; }
    FunctionPacketRequest CountRequest(CommandKind kind, uint8_t controller) const override;
    bool Identify(int index) override;
    bool ClosesAfterDiscovery() const override { return false; }
    bool ReadDeviceInfo(uint8_t controller, bool secondForm);

    // The block of the last controller identified (a block-less controller's version record in it).
    DeviceInfoBlock block_ = EmptyInfoBlock();
};

// The USB 2.0 dialect (QM20DISK.PDR on Windows 95/98): counting function packets and 40-byte CDB
// packets on request 66. Opened with delete-on-close, so the driver is released with the handle.
class PortDriver20Transport : public PortDriverTransportBase {
public:
    PortDriver20Transport(DeviceContext& context, PortDriverConnection& port) : PortDriverTransportBase(context, port) {}

    TransportKind Kind() const override { return TransportKind::PortDriver20; }
    bool EnterIsp() override;
    bool GetIspStatus(uint8_t& status) override;
    // The first transferLength bytes of the image buffer as they stand.
    bool TransferCode(TransferMode mode, const uint8_t* image, uint32_t imageLength, uint32_t transferLength) override;
    std::string DriveLetterKey(const DeviceRecord& record, int slot) const override;

private:
    uint32_t OpenFlags() const override { return platform::FlagDeleteOnClose; }
    FunctionPacketRequest CountRequest(CommandKind kind, uint8_t controller) const override;
    bool Identify(int index) override;
    bool ClosesAfterDiscovery() const override { return true; }
    // One CDB packet; buffer is its data area (also the call's output, as long as the command says).
    bool SendCdb(const DeviceCommand& command, uint8_t* buffer);
};

} // namespace kestrel::device
