#include "device/Transports.h"

#include <cassert>

#include "device/ActiveTransport.h"
#include "device/AspiTransport.h"
#include "device/NtPassThroughTransport.h"
#include "device/PortDriverTransport.h"
#include "device/SelfDriverTransport.h"

namespace kestrel::device {

Transports::Transports(DeviceContext context)
    : context_(context), portDriver_(std::make_unique<PortDriverConnection>()),
      transports_{std::make_unique<NtPassThroughTransport>(context_),
                  std::make_unique<SelfDriverTransport>(context_),
                  std::make_unique<PortDriverTransport>(context_, *portDriver_),
                  std::make_unique<PortDriver20Transport>(context_, *portDriver_),
                  std::make_unique<AspiTransport>(context_)} {
    for (int kind = 0; kind < TransportKindCount; ++kind)
        assert(transports_[kind]->Kind() == static_cast<TransportKind>(kind));
}

// The transports go before the port-driver connection they refer to (members end in reverse order);
// whatever is still open is closed by its owner.
Transports::~Transports() = default;

Transport& Transports::Get(TransportKind kind) { return *transports_[static_cast<int>(kind)]; }

Transport* Transports::Active() {
    auto kind = ActiveTransport(context_.state.osKind, context_.state.driver);
    return kind ? &Get(*kind) : nullptr;
}

} // namespace kestrel::device
