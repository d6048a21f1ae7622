#pragma once
#include "device/Transport.h"

namespace kestrel::device {

// A transport whose driver is not there: opens fail, counts are 0, nothing is found, and a run
// cannot start.
class AbsentTransport : public Transport {
public:
    explicit AbsentTransport(TransportKind kind) : kind_(kind) {}
    TransportKind Kind() const override { return kind_; }
    OpenResult OpenTransport() override { return OpenResult::Failed; }
    uint8_t GetDeviceCount() override { return 0; }
    uint8_t GetSlotCount() override { return 0; }
    DiscoveryResult DiscoverDevices(const InquiryIdentities&, const DiscoveryOptions&) override {
        return DiscoveryResult::NoneFound;
    }
    void CloseTransport() override {}
    bool BeginRun() override { return false; }
    void EndRun() override {}
    bool EnterIsp() override { return false; }
    bool GetIspStatus(uint8_t&) override { return false; }
    bool TransferCode(TransferMode, const uint8_t*, uint32_t, uint32_t) override { return false; }

private:
    TransportKind kind_;
};

} // namespace kestrel::device
