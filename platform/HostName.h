#pragma once
#include <string>

namespace kestrel::platform {

// The name of the computer the program runs on (the real one, also under the emulated machine);
// empty when it cannot be told.
std::string HostName();

} // namespace kestrel::platform
