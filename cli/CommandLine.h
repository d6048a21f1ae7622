#pragma once
#include <ostream>

namespace kestrel::cli {

inline constexpr int ExitSuccess = 0;
inline constexpr int ExitFailure = 1;    // a box was shown or a firmware job did not succeed
inline constexpr int ExitBadArguments = 2; // bad arguments or an unusable scenario

// The whole command-line program: starts the window, performs the actions in order as clicks and
// ends like Close. Returns the exit status.
int RunCommandLine(int argc, char** argv, std::ostream& out, std::ostream& err);

} // namespace kestrel::cli
