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

// One way of reaching the controller. The transport-neutral operations follow the dispatch
// table; the run operations serve the programming and verify sequences.
class Transport {
public:
    virtual ~Transport() = default;
    virtual TransportKind Kind() const = 0;

    // 0 when the transport's driver could be opened.
    virtual int OpenTransport() = 0;
    virtual uint8_t GetDeviceCount() = 0;
    virtual uint8_t GetSlotCount() = 0;
    // Fills the device table (already cleared by the caller); 0 on success.
    virtual int DiscoverDevices(const InquiryIdentities& identities, bool reportMissingAspi) = 0;
    virtual void CloseTransport() = 0;

    // Start of a programming or verify run, before the status window: opens what the run needs.
    // On failure the transport has written its line (and box) and returns false.
    virtual bool BeginRun() = 0;
    // Releases what BeginRun took; called exactly once on every exit of a started run.
    virtual void EndRun() = 0;
    // Puts the first length bytes of the image, followed by zeros, where the next transfer takes
    // its data from (pass-through only; the other transports hand over the image itself).
    virtual void StageImage(const uint8_t* image, uint32_t length) { (void)image; (void)length; }

    // The ISP commands; true on success.
    virtual bool EnterIsp() = 0;
    virtual bool GetIspStatus(uint8_t& status) = 0;
    // ProgramCode (mode 0) or VerifyCode (mode 1). image is the 65536-byte image buffer.
    virtual bool TransferCode(uint8_t mode, const uint8_t* image, uint32_t imageLength,
                              uint32_t transferLength) = 0;
};

} // namespace kestrel::device
