#pragma once
#include <string>

#include "device/DeviceState.h"
#include "device/DeviceTypes.h"
#include "ui/Ui.h"
#include "ui/UpdateLog.h"

namespace kestrel::info {

// The report of the selected device as the main window shows it: the log first, then the
// record's strings, identifiers, revisions and the device block.
std::string DeviceReportText(const device::DeviceTable& table, device::OsKind os, const device::DriverChoice& driver,
                             const ui::UpdateLog& log);

// The Device Name field: the inquiry product text and the record's drive letters, "[E:] [F:] ".
std::string DeviceNameText(const device::DeviceRecord& record);

// Shows the report of the selected device and its name. Sends nothing to the device.
void ShowDeviceReport(const device::DeviceState& state, const ui::UpdateLog& log, ui::Ui& ui);

} // namespace kestrel::info
