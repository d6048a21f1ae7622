#pragma once
#include <cstdint>

#include "device/DeviceState.h"
#include "device/DeviceTypes.h"
#include "platform/Platform.h"
#include "ui/Ui.h"
#include "ui/UpdateLog.h"

namespace kestrel::device {

// What every transport works with. Transports keep their state in DeviceState, never in
// themselves, so that one Session holds everything.
struct DeviceContext {
    platform::Platform& platform;
    ui::Ui& ui;
    ui::UpdateLog& log;
    DeviceState& state;
};

enum class OpenResult { Opened, Failed };

// How a discovery ended. Found: the scan ran to its end with what it needs (the drive-letter and
// ASPI scans: at least one reader; the port-driver scans: every controller the driver counted).
// NoneFound: nothing usable was there. Stopped: a controller stopped answering half-way.
enum class DiscoveryResult { Found, NoneFound, Stopped };

struct DiscoveryOptions {
    // A machine whose ASPI library has no host adapter shows the "No ASPI" box (ASPI only).
    bool reportMissingAspi = false;
};

// The Memory Stick sub-controller's switch, offered only by the transports that can carry it.
class MemoryStickPort {
public:
    virtual ~MemoryStickPort() = default;
    // Switches the selected reader's sub-controller into its loader or back; true on success.
    virtual bool EnterMsIsp() = 0;
};

// One way of reaching the controller. The transport-neutral operations follow the dispatch
// table; the run operations serve the programming and verify sequences.
class Transport {
public:
    virtual ~Transport() = default;
    virtual TransportKind Kind() const = 0;

    virtual OpenResult OpenTransport() = 0;
    virtual uint8_t GetDeviceCount() = 0;
    virtual uint8_t GetSlotCount() = 0;
    // Fills the device table (already cleared by the caller).
    virtual DiscoveryResult DiscoverDevices(const InquiryIdentities& identities, const DiscoveryOptions& options) = 0;
    virtual void CloseTransport() = 0;

    // Start of a programming or verify run, before the status window: opens what the run needs.
    // On failure the transport has written its line (and box) and returns false.
    virtual bool BeginRun() = 0;
    // Releases what BeginRun took; called exactly once on every exit of a started run.
    virtual void EndRun() = 0;

    // The ISP commands; true on success.
    virtual bool EnterIsp() = 0;
    virtual bool GetIspStatus(uint8_t& status) = 0;
    // ProgramCode or VerifyCode of the first imageLength bytes of the 65536-byte image buffer, with
    // a data phase of transferLength bytes (the image followed by zeros where it is longer).
    virtual bool TransferCode(TransferMode mode, const uint8_t* image, uint32_t imageLength,
                              uint32_t transferLength) = 0;

    // The Memory Stick switch, where this transport has one.
    virtual MemoryStickPort* MemoryStick() { return nullptr; }
};

} // namespace kestrel::device
