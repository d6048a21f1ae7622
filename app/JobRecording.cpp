// The history row of a firmware job: who ran it where, on which reader, with which image, and how it
// ended.
#include <cstdio>
#include <cstring>
#include <ctime>

#include "app/MainWindow.h"
#include "device/ActiveTransport.h"
#include "device/Discovery.h"
#include "device/FieldText.h"
#include "platform/HostName.h"
#include "platform/OperatorFile.h"
#include "platform/Sha256.h"

namespace kestrel::app {
namespace {

std::string UtcNow() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

const char* OsName(device::OsKind os) {
    switch (os) {
    case device::OsKind::Win9x: return "Win9x";
    case device::OsKind::WinMe: return "WinMe";
    case device::OsKind::Win2K: return "Win2K";
    case device::OsKind::WinXP: return "WinXP";
    case device::OsKind::Linux: return "Linux";
    case device::OsKind::Unsupported: break;
    }
    return "Unsupported";
}

const char* TransportName(std::optional<device::TransportKind> kind) {
    if (!kind) return "";
    switch (*kind) {
    case device::TransportKind::NtPassThrough: return "NtPassThrough";
    case device::TransportKind::SelfDriver: return "SelfDriver";
    case device::TransportKind::PortDriver: return "PortDriver";
    case device::TransportKind::PortDriver20: return "PortDriver20";
    case device::TransportKind::Aspi: return "Aspi";
    }
    return "";
}

} // namespace

bool MainWindow::RunRecorded(const char* job, const std::function<bool()>& run) {
    if (!s_.history) return run();
    JobRecord record;
    const device::DeviceRecord& reader = device::SelectedRecord(s_.device.table);
    record.vendorId = device::HexText(reader.vendorId);
    record.productId = device::HexText(reader.productId);
    record.manufacturer = device::FieldText(reader.stringManufacturer);
    record.product = device::FieldText(reader.stringProduct);
    record.serial = device::FieldText(reader.stringSerial);
    record.inquiryVendor = device::FieldText(reader.inquiryVendor);
    record.inquiryProduct = device::FieldText(reader.inquiryProduct);
    record.inquiryRevision = device::FieldText(reader.inquiryRevision);
    record.hardwareRevision = device::HexText(reader.hardwareRevision);
    record.firmwareVersion = device::HexText(reader.firmwareVersion);
    record.os = OsName(s_.device.osKind);
    record.transport = TransportName(device::ActiveTransport(s_.device.osKind, s_.device.driver));
    // The Memory Stick job always speaks the USB 1.1 port driver's dialect.
    if (s_.window.msFirmwareSelected) record.transport = TransportName(device::TransportKind::PortDriver);
    record.job = job;

    // The job reads its image into the buffer; a job that ends before reading it leaves the length 0.
    s_.update.romImage.length = 0;
    const bool succeeded = [&] {
        const auto collecting = s_.tap.Collect(record.boxes);
        return run();
    }();

    record.time = UtcNow();
    record.host = platform::HostName();
    record.platform = s_.history->platform;
    record.imageName = info::FileName(s_.window.msFirmwareSelected ? s_.updateData.msRomCodeFile : s_.updateData.romCodeFile);
    if (!record.imageName.empty()) {
        std::error_code error;
        const auto length = std::filesystem::file_size(s_.workDir / record.imageName, error);
        if (!error) record.imageLength = static_cast<int64_t>(length);
    }
    // The digest is of the bytes the job worked with (for a programming job, the image as personalised
    // and sent), not of the file as it may be by now.
    const auto& image = s_.update.romImage;
    if (image.length > 0)
        record.imageSha256 = platform::Sha256Hex(image.bytes.data(), static_cast<size_t>(image.length));
    if (std::string_view(job) == "program") record.serialWritten = s_.update.serialNumberWritten;
    record.result = succeeded ? "success" : "failure";
    record.socket = s_.history->socket;
    record.runId = s_.history->runId;
    if (const auto failure = s_.history->history.Append(record); failure && s_.history->reportFailure)
        s_.history->reportFailure(*failure);
    return succeeded;
}

} // namespace kestrel::app
