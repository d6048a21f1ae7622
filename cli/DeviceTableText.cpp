#include "cli/DeviceTableText.h"

#include <cstdio>


namespace kestrel::cli {

namespace {

template <size_t N>
std::string Hex(const std::array<uint8_t, N>& bytes) {
    std::string text;
    char digits[3];
    for (auto b : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", b);
        text += digits;
    }
    return text;
}

template <size_t N>
std::string Text(const std::array<uint8_t, N>& bytes) {
    std::string text;
    for (auto b : bytes) {
        if (b == 0) break;
        text += static_cast<char>(b);
    }
    return text;
}

} // namespace

nlohmann::ordered_json DeviceRecordJson(const device::DeviceRecord& r) {
    return nlohmann::ordered_json{
        {"present", r.present},
        {"slotCount", r.slotCount},
        {"driveLetters", Text(r.driveLetters)},
        {"stringManufacturer", Text(r.stringManufacturer)},
        {"stringProduct", Text(r.stringProduct)},
        {"stringSerial", Text(r.stringSerial)},
        {"inquiryVendor", Text(r.inquiryVendor)},
        {"inquiryProduct", Text(r.inquiryProduct)},
        {"inquiryRevision", Text(r.inquiryRevision)},
        {"vendorId", Hex(r.vendorId)},
        {"productId", Hex(r.productId)},
        {"firmwareVersion", Hex(r.firmwareVersion)},
        {"msFirmwareVersion", Text(r.msFirmwareVersion)},
        {"hardwareRevision", Hex(r.hardwareRevision)},
        {"aspiAdapter", r.aspiAdapter},
        {"aspiTarget", r.aspiTarget},
        {"usb20FirmwareVersion", Hex(r.usb20FirmwareVersion)},
        {"baseFirmwareVersion", Hex(r.baseFirmwareVersion)},
    };
}

nlohmann::ordered_json DeviceTableJson(const device::DeviceTable& table) {
    auto records = nlohmann::ordered_json::array();
    for (int i = 0; i < table.deviceCount && i < device::MaxDevices; ++i)
        records.push_back(DeviceRecordJson(table.records[i]));
    return {{"event", "devices"},
            {"deviceCount", table.deviceCount},
            {"selectedDevice", table.selectedDevice},
            {"records", records}};
}

std::string DeviceTableText(const device::DeviceTable& table) {
    auto json = DeviceTableJson(table);
    std::string text = "deviceCount: " + std::to_string(table.deviceCount) +
                       "\nselectedDevice: " + std::to_string(table.selectedDevice) + "\n";
    int index = 0;
    for (const auto& record : json["records"]) {
        text += "record " + std::to_string(index++) + ":\n";
        for (const auto& [name, value] : record.items())
            text += "  " + name + ": " + (value.is_string() ? value.get<std::string>() : value.dump()) + "\n";
    }
    return text;
}

} // namespace kestrel::cli
