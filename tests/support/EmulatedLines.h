#pragma once
#include <ostream>
#include <string>

#include "device/DeviceState.h"

// The lines a reader is reached on in the emulated tests: the pass-through of Windows XP, Windows
// 2000's self driver, the two port-driver dialects of Windows 98, and ASPI on Windows Me.

namespace kestrel::testing {

enum class Line { PassThrough, SelfDriver, PortDriver, PortDriver20, Aspi };

// Every line, in the order the tests run them.
inline constexpr Line AllLines[] = {Line::PassThrough, Line::SelfDriver, Line::PortDriver, Line::PortDriver20,
                                    Line::Aspi};

inline std::string LineName(Line line) {
    switch (line) {
    case Line::PassThrough: return "PassThrough";
    case Line::SelfDriver: return "SelfDriver";
    case Line::PortDriver: return "PortDriver";
    case Line::PortDriver20: return "PortDriver20";
    case Line::Aspi: return "Aspi";
    }
    return "";
}

// How test names and failure messages show a line.
inline void PrintTo(Line line, std::ostream* os) { *os << LineName(line); }

// The scenario's "os" of the line.
inline const char* OsOf(Line line) {
    switch (line) {
    case Line::PassThrough: return "winxp";
    case Line::SelfDriver: return "win2k";
    case Line::Aspi: return "winme";
    default: return "win98";
    }
}

// The OS class and driver choice the window would hold for the line.
inline void ChooseLine(device::DeviceState& device, Line line) {
    switch (line) {
    case Line::PassThrough: device.osKind = device::OsKind::WinXP; break;
    case Line::SelfDriver:
        device.osKind = device::OsKind::Win2K;
        device.driver.selfDriverSelected = 1;
        device.driver.driverFileName = "DARIVA.SYS";
        break;
    case Line::PortDriver:
        device.osKind = device::OsKind::Win9x;
        device.driver.driverFileName = "QMDKPDRV.PDR";
        break;
    case Line::PortDriver20:
        device.osKind = device::OsKind::Win9x;
        device.driver.driverFileName = "QM20DISK.PDR";
        device.driver.usb20PortDriver = 1;
        break;
    case Line::Aspi: device.osKind = device::OsKind::WinMe; break;
    }
}

inline bool IsPortDriverLine(Line line) { return line == Line::PortDriver || line == Line::PortDriver20; }

} // namespace kestrel::testing
