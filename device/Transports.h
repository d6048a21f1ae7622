#pragma once
#include <memory>

#include "device/Transport.h"

namespace kestrel::device {

struct PortDriverConnection;

// The five transports of a session and the rule that picks the active one. Each transport owns
// what it opens; the two port-driver dialects share the one driver connection held here.
class Transports {
public:
    explicit Transports(DeviceContext context);
    ~Transports();
    Transports(const Transports&) = delete;
    Transports& operator=(const Transports&) = delete;

    // The transport the OS class and driver choice select now; null when none applies.
    Transport* Active();
    Transport& Get(TransportKind kind);
    DeviceContext& Context() { return context_; }

private:
    DeviceContext context_;
    std::unique_ptr<PortDriverConnection> portDriver_;
    std::unique_ptr<Transport> transports_[TransportKindCount];
};

} // namespace kestrel::device
