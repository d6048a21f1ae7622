/*
 * Handles the programming and verifying buttons. Each handler clears lastJobSucceeded, refuses an
 * unsupported OS class or an unarmed tool with a warning, then takes a per-OS path that may open
 * the driver, check the hardware or discover readers before the job runs. RunProgramJob and
 * RunVerifyJob build a job context from the session, hold a transport lease for the job's whole
 * run, and pass the job through RunRecorded, storing its result. Programming ends by logging the
 * counters; both end by showing the log as the report.
 */
#include <cstdio>

#include "app/MainWindow.h"
#include "app/Texts.h"
#include "device/Discovery.h"
#include "device/FamilyCode.h"
#include "update/FirmwareJobs.h"
#include "update/MemoryStickJob.h"

namespace kestrel::app {

namespace {

// Lower-case hex with no prefix or padding: 255 gives "ff"; a 32-bit value needs at most 8 digits,
// well inside the buffer.
std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

} // namespace

update::JobContext MainWindow::MakeJobContext() {
    update::JobContext context{s_.workDir, s_.transports, s_.device, s_.updateData,
                               s_.platform, s_.ui, s_.log, s_.update};
    // The job history is the last guard against a serial number written twice; a history that
    // cannot be read guards nothing.
    if (s_.history) {
        // Set only when a history exists; each call opens the file anew, and a nullopt answer
        // becomes false.
        context.serialAlreadyWritten = [this](const std::string& serial) {
            return s_.history->history.SerialWrittenBySuccess(serial).value_or(false);
        };
    }
    return context;
}

// In a driver mode the button opened the driver for the job. The sequence releases it, but a job
// that ends before its sequence starts (a refused image, a missing file) would leave it open: the
// job's lease gives it back on every exit.
device::TransportLease MainWindow::LeaseForJob() {
    return device::TransportLease(InDriverMode() ? s_.transports.Active() : nullptr);
}

void MainWindow::RunProgramJob() {
    // Declared first, so it is destroyed last, after the job and its context, on return or throw.
    const auto lease = LeaseForJob();
    auto context = MakeJobContext();
    // The switch picks the Memory Stick job or the family-code firmware job, and also the job name
    // written to the history.
    const bool ms = s_.window.msFirmwareSelected != 0;
    s_.window.lastJobSucceeded = RunRecorded(ms ? "ms-program" : "program", [&] {
        return ms ? update::MemoryStickJob(context, update::MemoryStickProgram)
                  : update::ProgramFirmwareJob(context, s_.device.familyCode);
    });
}

void MainWindow::RunVerifyJob() {
    const auto lease = LeaseForJob();
    auto context = MakeJobContext();
    const bool ms = s_.window.msFirmwareSelected != 0;
    s_.window.lastJobSucceeded = RunRecorded(ms ? "ms-verify" : "verify", [&] {
        return ms ? update::MemoryStickJob(context, update::MemoryStickVerify) : update::VerifyFirmwareJob(context);
    });
}

// Passes when the first two bytes of the selected reader's hardware revision match one of the
// listed pairs, and otherwise only when the family code is a known family.
bool MainWindow::HardwareCheck() {
    const auto& revision = device::SelectedRecord(s_.device.table).hardwareRevision;
    if (revision[0] == 0x61 && (revision[1] == 0x18 || revision[1] == 0x38)) return true;
    return device::IsKnownFamily(s_.device.familyCode);
}

void MainWindow::AppendCounterLines() {
    // Each counter goes into the log as unpadded hex, then the whole log becomes the report text.
    const auto& counters = s_.update.counters;
    s_.log.AppendLine(texts::SuccessCountPrefix + Hex(counters.success));
    s_.log.AppendLine(texts::ErrorCountPrefix + Hex(counters.error));
    s_.log.AppendLine(texts::TotalCountPrefix + Hex(counters.total));
    s_.ui.SetReportText(s_.log.text);
}

void MainWindow::OnIsp() {
    using device::OsKind;
    auto& device = s_.device;
    const auto& driver = device.driver;
    // Cleared first so that every refusal below leaves it false.
    s_.window.lastJobSucceeded = false;

    if (device.osKind == OsKind::Unsupported) {
        ui::ShowWarning(s_.ui, texts::IspSystemRefused);
        return;
    }
    if (!s_.window.ispEnabled) {
        ui::ShowWarning(s_.ui, texts::IspNotArmed);
        return;
    }
    // Rebuilt before any path runs, since HardwareCheck and the programming job read
    // device.familyCode.
    device::RebuildFamilyCode(device);

    switch (device.osKind) {
    case OsKind::Win9x:
        // This class always opens the driver; on failure the log holds only the E3 line, and the
        // break still adds the counter lines.
        if (!OpenDriver()) {
            s_.log.text.clear();
            s_.log.AppendLine(texts::IspDriverNotLoadedE3Prefix + driver.driverFileName);
        } else {
            RunProgramJob();
        }
        break;

    case OsKind::WinMe:
        s_.window.openStatus = 0;
        // Order matters: a chosen self driver must open first; without one, the hardware must pass
        // and a Memory Stick image is refused.
        if (driver.selfDriverSelected && !OpenDriver()) {
            s_.log.text.clear();
            s_.log.AppendLine(texts::IspDriverNotLoadedE4Prefix + driver.driverFileName);
            break;
        }
        if (!driver.selfDriverSelected && !HardwareCheck()) {
            ui::ShowWarning(s_.ui, texts::HardwareRefusedMe);
            return;
        }
        if (s_.window.msFirmwareSelected && !driver.selfDriverSelected) {
            ui::ShowWarning(s_.ui, texts::MsNeedsDriver);
            return;
        }
        RunProgramJob();
        break;

    case OsKind::Win2K:
        if (s_.window.msFirmwareSelected) {
            ui::ShowWarning(s_.ui, texts::MsNeedsDriver);
            return;
        }
        // Returns rather than breaks, so it shows the report itself and no counter lines are
        // added.
        if (driver.selfDriverSelected && !OpenDriver()) {
            s_.log.text.clear();
            s_.log.AppendLine(texts::IspDriverNotLoadedE6Prefix + driver.driverFileName);
            s_.ui.SetReportText(s_.log.text);
            return;
        }
        if (!driver.selfDriverSelected && !HardwareCheck()) {
            ui::ShowWarning(s_.ui, texts::HardwareRefused2K);
            return;
        }
        // Windows 2000 cannot tell which reader a job reaches, so it programs only a lone one.
        Discover();
        // Discovery refreshes deviceCount; none found is reported as an unknown error.
        if (device.table.deviceCount == 0) {
            ui::ShowWarning(s_.ui, texts::UnknownError);
            return;
        }
        if (device.table.deviceCount > 1) {
            ui::ShowInformation(s_.ui, texts::MoreThanOneReader);
            return;
        }
        RunProgramJob();
        break;

    case OsKind::WinXP:
    case OsKind::Linux:
        if (s_.window.msFirmwareSelected) {
            ui::ShowWarning(s_.ui, texts::MsNeedsDriver);
            return;
        }
        if (!driver.selfDriverSelected && !HardwareCheck()) {
            ui::ShowWarning(s_.ui, texts::HardwareRefusedXp);
            return;
        }
        RunProgramJob();
        break;

    case OsKind::Unsupported:
        return;
    }
    // Reached after a job or after a driver-not-loaded break, so the counters are logged in both
    // cases.
    AppendCounterLines();
}

void MainWindow::OnVerify() {
    using device::OsKind;
    auto& device = s_.device;
    const auto& driver = device.driver;
    s_.window.lastJobSucceeded = false;

    if (device.osKind == OsKind::Unsupported) {
        ui::ShowWarning(s_.ui, texts::VerifySystemRefused);
        return;
    }
    if (!s_.window.ispEnabled) {
        ui::ShowWarning(s_.ui, texts::VerifyNotArmed);
        return;
    }
    // Shared by every driver failure below; each caller then breaks so the report at the end shows
    // the line.
    auto reportDriverNotLoaded = [&] {
        s_.log.text.clear();
        s_.log.AppendLine(texts::VerifyDriverNotLoadedPrefix + driver.driverFileName);
    };

    switch (device.osKind) {
    case OsKind::Win9x:
        if (!OpenDriver()) reportDriverNotLoaded();
        else RunVerifyJob();
        break;

    case OsKind::WinMe:
        s_.window.openStatus = 0;
        if (driver.selfDriverSelected && !OpenDriver()) {
            reportDriverNotLoaded();
            break;
        }
        if (s_.window.msFirmwareSelected && !driver.selfDriverSelected) {
            ui::ShowWarning(s_.ui, texts::MsNeedsDriver);
            return;
        }
        RunVerifyJob();
        break;

    case OsKind::Win2K:
    case OsKind::WinXP:
    case OsKind::Linux:
        if (s_.window.msFirmwareSelected) {
            ui::ShowWarning(s_.ui, texts::MsNeedsDriver);
            return;
        }
        // Only Win2K with the self driver opens a driver here; the other classes verify without
        // opening one.
        if (device.osKind == OsKind::Win2K && driver.selfDriverSelected && !OpenDriver()) {
            reportDriverNotLoaded();
            break;
        }
        RunVerifyJob();
        break;

    case OsKind::Unsupported:
        return;
    }
    // Verifying adds no counter lines; the log as it stands becomes the report.
    s_.ui.SetReportText(s_.log.text);
}

} // namespace kestrel::app
