#pragma once
#include <memory>

#include "device/Transport.h"

namespace kestrel::device {

// The five transports of a session and the rule that picks the active one.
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
    std::unique_ptr<Transport> transports_[TransportKindCount];
};

} // namespace kestrel::device
