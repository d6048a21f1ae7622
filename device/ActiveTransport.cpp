/*
 * Maps the OS class and the driver choice to a transport, and derives the driver-mode and ASPI
 * tests from them.
 */
#include "device/ActiveTransport.h"

namespace kestrel::device {

std::optional<TransportKind> ActiveTransport(OsKind os, const DriverChoice& driver) {
    switch (os) {
    case OsKind::Win9x:
        // Win9x always uses a port driver; usb20PortDriver only picks which dialect.
        return driver.usb20PortDriver ? TransportKind::PortDriver20 : TransportKind::PortDriver;
    case OsKind::WinMe:
        return driver.selfDriverSelected ? TransportKind::PortDriver : TransportKind::Aspi;
    case OsKind::Win2K:
        return driver.selfDriverSelected ? TransportKind::SelfDriver : TransportKind::NtPassThrough;
    case OsKind::WinXP:
    case OsKind::Linux:
        return TransportKind::NtPassThrough;
    // Unsupported falls through to nullopt, so UsesAspi is false for it.
    case OsKind::Unsupported:
        break;
    }
    return std::nullopt;
}

bool IsDriverMode(OsKind os, const DriverChoice& driver) {
    return os == OsKind::Win9x ||
           (driver.selfDriverSelected && (os == OsKind::WinMe || os == OsKind::Win2K));
}

// A prefix match: any longer name that begins with these 12 characters also counts.
bool IsUsb20PortDriverName(std::string_view driverFileName) { return driverFileName.starts_with("QM20DISK.PDR"); }

bool UsesAspi(OsKind os, const DriverChoice& driver) { return ActiveTransport(os, driver) == TransportKind::Aspi; }

} // namespace kestrel::device
