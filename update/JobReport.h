#pragma once
#include <string_view>

namespace kestrel::update {

// The line that frames the firmware jobs' report blocks: 56 "=".
inline constexpr std::string_view JobSeparator = "========================================================";
static_assert(JobSeparator.size() == 56);

} // namespace kestrel::update
