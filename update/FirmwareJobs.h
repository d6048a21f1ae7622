#pragma once
#include <filesystem>
#include <functional>
#include <string>

#include "device/DeviceState.h"
#include "device/Transports.h"
#include "info/UpdateData.h"
#include "platform/Platform.h"
#include "ui/Ui.h"
#include "ui/UpdateLog.h"
#include "update/UpdateState.h"

namespace kestrel::update {

// What the two firmware jobs work with.
struct JobContext {
    std::filesystem::path workDir; // where the image, address file and SERIAL.TXT are
    device::Transports& transports;
    const device::DeviceState& device; // the driver choice and the selected reader
    const info::UpdateData& updateData;
    platform::Platform& platform;
    ui::Ui& ui;
    ui::UpdateLog& log;
    UpdateState& update;
    // Whether a successful job of this folder already wrote this serial number (the job history);
    // none: not asked.
    std::function<bool(const std::string& serial)> serialAlreadyWritten = {};
};

// WIN9xISP's job: read, check and personalise the image for the reader of this family code,
// program it, advance SERIAL.TXT.
// Both return true when the sequence ran and succeeded (front ends use it for their exit status).
bool ProgramFirmwareJob(JobContext& context, const std::string& familyCode);
// WIN9xVER's job: read the image and have the loader compare it, unchanged.
bool VerifyFirmwareJob(JobContext& context);

} // namespace kestrel::update
