/*
 * Returns gethostname's result or an empty string; the zeroed last byte keeps a cut-off name
 * terminated.
 */
#include "platform/HostName.h"

#include <unistd.h>

namespace kestrel::platform {

std::string HostName() {
    char name[256] = {};
    return ::gethostname(name, sizeof name - 1) == 0 ? name : "";
}

} // namespace kestrel::platform
