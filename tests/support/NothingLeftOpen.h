#pragma once
#include <gtest/gtest.h>

#include "emulator/EmulatedPlatform.h"

namespace kestrel::testing {

// Every handle given back and no ASPI request left waiting for its completion.
inline void ExpectNothingLeftOpen(const emulator::EmulatedPlatform& platform) {
    EXPECT_EQ(platform.OpenHandleCount(), 0) << "handles left open";
    EXPECT_EQ(platform.PendingAspiRequests(), 0u) << "ASPI requests left pending";
}

} // namespace kestrel::testing
