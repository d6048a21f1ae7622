#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "device/Encodings.h"
#include "device/Transport.h"
#include "platform/OwnedHandle.h"

namespace kestrel::device {

// What one ASPI request's completion routine reports, on the library's thread, to the thread that
// waits for it. done is set last: whatever the routine wrote before it is there for the waiter
// once it sees done.
struct AspiOutcome {
    std::atomic<bool> done{false};
    bool error = false;   // completed with a status other than 1
    bool found = false;   // an inquiry that matched one of the identities
    uint8_t adapter = 0;  // where a matching inquiry was answered
    uint8_t target = 0;
    std::array<uint8_t, DeviceInfoBlockSize> data{}; // what the request received
};

// Windows Me without the self driver: readers are found on the host adapters and targets of the
// ASPI for Win32 library and reached with posted execute-command requests, which the library
// completes on its own thread.
class AspiTransport : public Transport {
public:
    explicit AspiTransport(DeviceContext& context) : c_(context) {}

    // How long a request the library accepted may stay without completion before the wait gives up.
    static constexpr uint32_t CompletionTimeoutMs = 10000;

    TransportKind Kind() const override { return TransportKind::Aspi; }
    OpenResult OpenTransport() override { return OpenResult::Failed; }
    uint8_t GetDeviceCount() override { return 0; }
    uint8_t GetSlotCount() override { return 0; }
    // Scans every adapter and target for the readers of the identities; one record per serial.
    DiscoveryResult DiscoverDevices(const InquiryIdentities& identities, const DiscoveryOptions& options) override;
    void CloseTransport() override {}

    bool EnterIsp() override;
    bool GetIspStatus(uint8_t& status) override;
    // The first transferLength bytes of the image buffer as they stand.
    bool TransferCode(TransferMode mode, const uint8_t* image, uint32_t imageLength, uint32_t transferLength) override;

    // The reader at this adapter and target is the selected one: it answers its inquiry identity and
    // its block gives the same identity fields.
    bool ConfirmAspiDevice(uint8_t adapter, uint8_t target);

protected:
    // Loads the library, checks for host adapters and confirms the selected reader at its place.
    bool StartRun() override;
    void EndRun() override { Unload(); }

private:
    enum class LoadResult { Loaded, Missing, Incomplete };
    LoadResult Load();
    void Unload();
    // Host adapters, when the library reports itself ready.
    std::optional<uint8_t> HostAdapters();
    // Submits one request and waits for its completion: looks every lookMs. Null when the library
    // refused it at once or it did not complete in time.
    std::shared_ptr<AspiOutcome> Execute(const DeviceCommand& command, uint8_t adapter, uint8_t target,
                                         const uint8_t* data, uint32_t dataLength, uint32_t lookMs,
                                         const InquiryIdentities* identities = nullptr);
    bool Inquiry(uint8_t adapter, uint8_t target, const InquiryIdentities& identities,
                 std::shared_ptr<AspiOutcome>& outcome);
    // Into block, whatever the status; false when the read failed.
    bool ReadDeviceInfo(uint8_t adapter, uint8_t target, DeviceInfoBlock& block);
    bool IspCommand(const DeviceCommand& command, const uint8_t* data, uint32_t dataLength, uint8_t* status = nullptr);
    void ReportMissingAspi();

    DeviceContext& c_;
    // The library, loaded for one discovery or one run.
    platform::LibraryHandle library_;
    bool entryPointsKnown_ = false;
};

} // namespace kestrel::device
