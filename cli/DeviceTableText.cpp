/*
 * Turns the device table into a JSON event with one object for each found reader, and into text
 * built from that same JSON. The two outputs therefore list the same fields in the same order.
 * Character fields are rendered through FieldText and numeric identifiers as hex through HexText,
 * while flags and ASPI numbers stay JSON values.
 */
#include "cli/DeviceTableText.h"

#include "cli/Texts.h"
#include "device/FieldText.h"

#include <cstdio>


namespace kestrel::cli {

namespace {

} // namespace

nlohmann::ordered_json DeviceRecordJson(const device::DeviceRecord& r) {
    return nlohmann::ordered_json{
        {"present", r.present},
        {"slotCount", r.slotCount},
        {"driveLetters", device::FieldText(r.driveLetters)},
        {"stringManufacturer", device::FieldText(r.stringManufacturer)},
        {"stringProduct", device::FieldText(r.stringProduct)},
        {"stringSerial", device::FieldText(r.stringSerial)},
        {"inquiryVendor", device::FieldText(r.inquiryVendor)},
        {"inquiryProduct", device::FieldText(r.inquiryProduct)},
        {"inquiryRevision", device::FieldText(r.inquiryRevision)},
        {"vendorId", device::HexText(r.vendorId)},
        {"productId", device::HexText(r.productId)},
        {"firmwareVersion", device::HexText(r.firmwareVersion)},
        {"msFirmwareVersion", device::FieldText(r.msFirmwareVersion)},
        {"hardwareRevision", device::HexText(r.hardwareRevision)},
        {"aspiAdapter", r.aspiAdapter},
        {"aspiTarget", r.aspiTarget},
        {"usb20FirmwareVersion", device::HexText(r.usb20FirmwareVersion)},
        {"baseFirmwareVersion", device::HexText(r.baseFirmwareVersion)},
    };
}

nlohmann::ordered_json DeviceTableJson(const device::DeviceTable& table) {
    auto records = nlohmann::ordered_json::array();
    // Bounded by both deviceCount and MaxDevices, so a count larger than the table never reads
    // past the records.
    for (int i = 0; i < table.deviceCount && i < device::MaxDevices; ++i)
        records.push_back(DeviceRecordJson(table.records[static_cast<size_t>(i)]));
    return {{"event", "devices"},
            {"deviceCount", table.deviceCount},
            {"selectedDevice", table.selectedDevice},
            {"records", records}};
}

std::string DeviceTableText(const device::DeviceTable& table) {
    // The text reuses the JSON, so a field added to DeviceRecordJson appears in both outputs.
    auto json = DeviceTableJson(table);
    std::string text = texts::DeviceCountPrefix + std::to_string(table.deviceCount) + texts::SelectedDevicePrefix +
                       std::to_string(table.selectedDevice) + "\n";
    int index = 0;
    for (const auto& record : json["records"]) {
        // Records are numbered from 0 in the order of the table.
        text += texts::RecordPrefix + std::to_string(index++) + texts::RecordSuffix;
        for (const auto& [name, value] : record.items())
            text += texts::FieldIndent + name + texts::FieldSeparator +
                    (value.is_string() ? value.get<std::string>() : value.dump()) + "\n";
    }
    return text;
}

} // namespace kestrel::cli
