/*
 * Maps the platform's OS family and version to the OS class the tool runs as; a version not listed
 * in its family gives Unsupported.
 */
#include "app/MainWindow.h"

namespace kestrel::app {

device::OsKind DetectOsKind(const platform::OsVersion& version) {
    using device::OsKind;
    switch (version.family) {
    case platform::OsFamily::Windows9x:
        if (version.major == 4 && (version.minor == 0 || version.minor == 10)) return OsKind::Win9x;
        if (version.major == 4 && version.minor == 90) return OsKind::WinMe;
        return OsKind::Unsupported;
    case platform::OsFamily::WindowsNt:
        if (version.major == 5 && version.minor == 0) return OsKind::Win2K;
        if (version.major == 5 && version.minor == 1) return OsKind::WinXP;
        return OsKind::Unsupported;
    case platform::OsFamily::Linux:
        return OsKind::Linux;
    }
    // Reached only for a family value outside the three cases, since each case returns.
    return OsKind::Unsupported;
}

} // namespace kestrel::app
