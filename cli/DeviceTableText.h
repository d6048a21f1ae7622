#pragma once
#include <string>

#include <nlohmann/json.hpp>

#include "device/DeviceTypes.h"

namespace kestrel::cli {

// The device table as the devices action prints it: every record field, bytes as hex digits,
// texts as strings (up to their first zero byte).
nlohmann::ordered_json DeviceRecordJson(const device::DeviceRecord& record);
nlohmann::ordered_json DeviceTableJson(const device::DeviceTable& table);

// The same for a reader of the console: one line per field of every record.
std::string DeviceTableText(const device::DeviceTable& table);

} // namespace kestrel::cli
