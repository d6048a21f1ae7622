#include "app/DriverList.h"

#include "app/Texts.h"

namespace kestrel::app {

DriverList DriverListFor(device::OsKind os, uint32_t selfDriverSelected) {
    using device::OsKind;
    // The three port drivers, as the sorted list shows them; position 1 is the default choice.
    if (os == OsKind::Win9x || (os == OsKind::WinMe && selfDriverSelected))
        return {texts::DriverSelectLabel, {"QM20DISK.PDR", "QMDKPDRV.PDR", "VA_DOVE.PDR"}, 1};
    if (os == OsKind::Win2K && selfDriverSelected) return {texts::DriverSelectLabel, {"DARIVA.SYS"}, 0};
    return {texts::ProductNameLabel, {}, -1};
}

} // namespace kestrel::app
