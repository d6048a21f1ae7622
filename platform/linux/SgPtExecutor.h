#pragma once
#include "platform/linux/ScsiExecutor.h"

namespace kestrel::platform {

// The real executor: SG_IO through sg3_utils' portable pass-through library.
class SgPtExecutor : public ScsiExecutor {
public:
    ScsiOutcome Execute(int fd, const PassThroughRequest& request, std::span<uint8_t> data) override;
};

} // namespace kestrel::platform
