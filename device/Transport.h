#pragma once
#include <cstdint>
#include <utility>

#include "device/DeviceState.h"
#include "device/DeviceTypes.h"
#include "platform/Platform.h"
#include "ui/Ui.h"
#include "ui/UpdateLog.h"

namespace kestrel::device {

// What every transport works with: the platform, where its lines and boxes go, and the state the
// session shares (the device table, the selection, the driver choice). What a transport opens and
// the buffers it uses are its own.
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
    // The information block of the controller the last discovery identified: the sub-controller's
    // revision text is read from it.
    virtual const DeviceInfoBlock& IdentifiedBlock() const = 0;
};

class Transport;

// A started programming or verify run. While it lives the transport holds what the run needs; when
// it goes, on whichever exit, the transport releases it, exactly once. An empty scope is a run that
// could not start.
class RunScope {
public:
    RunScope() = default;
    explicit RunScope(Transport& transport) : transport_(&transport) {}
    ~RunScope() { End(); }
    RunScope(RunScope&& other) noexcept : transport_(std::exchange(other.transport_, nullptr)) {}
    RunScope& operator=(RunScope&& other) noexcept {
        if (this != &other) {
            End();
            transport_ = std::exchange(other.transport_, nullptr);
        }
        return *this;
    }
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;

    explicit operator bool() const { return transport_ != nullptr; }

private:
    void End();
    Transport* transport_ = nullptr;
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

    // Start of a programming or verify run, before the status window: opens what the run needs and
    // gives the scope that releases it. On failure the transport has written its line (and box) and
    // the scope is empty.
    RunScope BeginRun() { return StartRun() ? RunScope(*this) : RunScope(); }

    // The ISP commands; true on success.
    virtual bool EnterIsp() = 0;
    virtual bool GetIspStatus(uint8_t& status) = 0;
    // ProgramCode or VerifyCode of the first imageLength bytes of the 65536-byte image buffer, with
    // a data phase of transferLength bytes (the image followed by zeros where it is longer).
    virtual bool TransferCode(TransferMode mode, const uint8_t* image, uint32_t imageLength,
                              uint32_t transferLength) = 0;

    // The Memory Stick switch, where this transport has one.
    virtual MemoryStickPort* MemoryStick() { return nullptr; }

protected:
    // Opens what a run needs; false (with the transport's line and box written) when it cannot.
    virtual bool StartRun() = 0;
    // Releases what StartRun took; called by the run's scope, once.
    virtual void EndRun() = 0;

private:
    friend class RunScope;
};

inline void RunScope::End() {
    if (auto* transport = std::exchange(transport_, nullptr)) transport->EndRun();
}

// Holds a transport opened for a job (a driver the window opened before the job): when it goes, on
// whichever exit, the transport is closed, unless a run already released it.
class TransportLease {
public:
    explicit TransportLease(Transport* transport) : transport_(transport) {}
    ~TransportLease() {
        if (transport_ != nullptr) transport_->CloseTransport();
    }
    TransportLease(const TransportLease&) = delete;
    TransportLease& operator=(const TransportLease&) = delete;

private:
    Transport* transport_;
};

} // namespace kestrel::device
