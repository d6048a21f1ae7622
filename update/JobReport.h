#pragma once
#include <string>
#include <string_view>

namespace kestrel::update {

// The line that frames the firmware jobs' report blocks: 56 "=".
inline constexpr std::string_view JobSeparator = "========================================================";
static_assert(JobSeparator.size() == 56);

// The report line before a repeated attempt (1 or 2) of a transfer: what names the job's kind of
// transfer ("program", "Verify"). The ordinal of the second attempt is "2st".
inline std::string RetryLine(std::string_view what, int attempt) {
    return std::string("Warning! Retry ") + std::string(what) + " the Firmware : " + (attempt == 1 ? "1st" : "2st") +
           " Time!!!";
}

} // namespace kestrel::update
