#pragma once
#include <gtest/gtest.h>

#include <string_view>

#include "emulator/EmulatedPlatform.h"

namespace kestrel::testing {

// Every handle given back and no ASPI request left waiting for its completion; why, when given,
// says at which point of the test nothing may be open.
inline void ExpectNothingLeftOpen(const emulator::EmulatedPlatform& platform, std::string_view why = "") {
    EXPECT_EQ(platform.OpenHandleCount(), 0) << "handles left open " << why;
    EXPECT_EQ(platform.PendingAspiRequests(), 0u) << "ASPI requests left pending " << why;
}

} // namespace kestrel::testing
