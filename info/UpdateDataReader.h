#pragma once
#include <filesystem>
#include <string>

#include "device/DeviceState.h"
#include "device/DeviceTypes.h"
#include "info/UpdateData.h"
#include "ui/Ui.h"

namespace kestrel::info {

// Rereads DEVICE.TXT from workDir into data. When the file cannot be opened the operator gets one
// error box and every key counts as absent.
void ReadUpdateData(const std::filesystem::path& workDir, UpdateData& data, ui::Ui& ui);

// Rereads DEVICE.TXT and shows what was found in the "User ISP Update Data Dialog" box.
void ShowUpdateData(const std::filesystem::path& workDir, device::OsKind os, const device::DriverChoice& driver,
                    UpdateData& data, ui::Ui& ui);

// The two inquiry identities by which discovery recognises a reader.
device::InquiryIdentities DiscoveryIdentities(const UpdateData& data);

// USB vendor ids that may not be written into a reader; with one of them the product id is not
// used either.
bool IsRefusedVendorId(uint32_t vid);

} // namespace kestrel::info
