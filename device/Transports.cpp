#include "device/Transports.h"

#include "device/AbsentTransport.h"
#include "device/AspiTransport.h"
#include "device/ActiveTransport.h"
#include "device/NtPassThroughTransport.h"
#include "device/PortDriverTransport.h"
#include "device/SelfDriverTransport.h"

namespace kestrel::device {

Transports::Transports(DeviceContext context) : context_(context) {
    for (int kind = 0; kind < TransportKindCount; ++kind) {
        transports_[kind] = std::make_unique<AbsentTransport>(static_cast<TransportKind>(kind));
    }
    transports_[static_cast<int>(TransportKind::NtPassThrough)] = std::make_unique<NtPassThroughTransport>(context_);
    transports_[static_cast<int>(TransportKind::SelfDriver)] = std::make_unique<SelfDriverTransport>(context_);
    transports_[static_cast<int>(TransportKind::PortDriver)] = std::make_unique<PortDriverTransport>(context_);
    transports_[static_cast<int>(TransportKind::PortDriver20)] = std::make_unique<PortDriver20Transport>(context_);
    transports_[static_cast<int>(TransportKind::Aspi)] = std::make_unique<AspiTransport>(context_);
}

Transports::~Transports() = default;

Transport& Transports::Get(TransportKind kind) { return *transports_[static_cast<int>(kind)]; }

Transport* Transports::Active() {
    auto kind = ActiveTransport(context_.state.osKind, context_.state.driver);
    return kind ? &Get(*kind) : nullptr;
}

} // namespace kestrel::device
