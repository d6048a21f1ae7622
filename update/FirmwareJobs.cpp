#include "update/FirmwareJobs.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>

#include "device/FamilyCode.h"
#include "update/ImageFile.h"
#include "update/ImageKind.h"
#include "update/IspSequences.h"
#include "update/JobReport.h"
#include "update/Personalise.h"
#include "update/SerialNumber.h"
#include "update/SerialReservation.h"
#include "update/Texts.h"

namespace kestrel::update {
namespace {

// The job's report opens with the bare separator, not with a line of it: only the lines after it
// start with a line feed.
void StartReport(ui::UpdateLog& log, std::string_view banner) {
    log.text = std::string(texts::JobSeparator);
    log.AppendLine(banner);
    log.AppendLine(texts::JobSeparator);
}

void AppendFilesLine(const JobContext& context) {
    context.log.AppendLine(texts::FilesLinePrefix + info::FileName(context.updateData.romCodeFile) +
                           texts::FilesLineDriver + context.device.driver.driverFileName + texts::FilesLineSuffix);
    context.log.AppendLine(texts::JobSeparator);
}

void AppendCounterLine(const JobContext& context) {
    const SerialCounter& counter = context.update.serialCounter;
    char line[80];
    std::snprintf(line, sizeof line, texts::CounterLineFormat, counter.cem, counter.pc, counter.cnt);
    context.log.AppendLine(line);
}

void Refuse(const JobContext& context, const std::string& text) { ui::ShowErrorAndLog(context.ui, context.log, text); }

// A group A reader does not read SERIAL.TXT before programming. If nothing was read yet in this
// run, the counter in memory is still zero and saving it would overwrite the stored one: load the
// stored counter first, and leave the file alone when it cannot be loaded.
bool LoadCounterBeforeSaving(JobContext& context) {
    SerialCounter& counter = context.update.serialCounter;
    if (counter.readThisRun) return true;
    std::error_code error;
    if (!std::filesystem::exists(context.workDir / SerialFileName, error)) return true;
    return ReadSerialCounter(context.workDir, counter, context.ui, context.log);
}

} // namespace

bool ProgramFirmwareJob(JobContext& context, const std::string& familyCode) {
    StartReport(context.log, texts::ProgramBanner);
    context.update.serialNumberWritten.clear();
    const bool groupA = device::IsGroupA(familyCode);
    const bool groupB = device::IsGroupB(familyCode);

    // Readers of groups A and B take only the fixed kinds, so they need no string address.
    std::optional<StringAddress> address;
    if (!groupA && !groupB) {
        StringAddress read;
        if (!ReadStringAddress(context.workDir, info::FileName(context.updateData.addressFile), read, context.ui,
                               context.log)) {
            return false;
        }
        address = read;
    }

    RomImage& image = context.update.romImage;
    if (!ReadRomImage(context.workDir, info::FileName(context.updateData.romCodeFile), image, context.ui, context.log)) {
        return false;
    }
    // A job that personalises the image with a number of the counter takes it as a reservation, so
    // that jobs running at the same time in this folder never share one.
    std::optional<SerialReservation> reservation;
    if (address && !context.updateData.serialValid) {
        reservation = SerialReservation::Take(context.workDir, context.update.serialCounter, context.ui, context.log);
        if (!reservation) return false;
    } else if (!groupA && !ReadSerialCounter(context.workDir, context.update.serialCounter, context.ui, context.log)) {
        return false;
    }
    AppendCounterLine(context);
    AppendFilesLine(context);

    const platform::LocalDate date = context.platform.GetLocalDate();
    if (date.year <= 2000) {
        Refuse(context, texts::YearTooSmallPrefix + std::to_string(date.year));
        return false;
    }
    const SerialDescriptor descriptor =
        BuildSerialDescriptor(date, context.update.serialCounter, context.updateData, context.log);

    // Without a string address (groups A and B) nothing is written: the checks below refuse
    // every kind that would need one.
    std::string serialText;
    if (address) {
        if (PersonaliseImage(image, *address, descriptor, context.updateData) == PersonaliseResult::OutsideImage) {
            Refuse(context, texts::AddressOutsidePrefix + info::FileName(context.updateData.addressFile) +
                                texts::AddressOutsideSuffix);
            return false;
        }
        serialText = SerialNumberText(descriptor, context.updateData);
    }
    // The last guard: a number of the counter that a successful job of this folder already wrote is
    // never written again, whatever SERIAL.TXT says; it is skipped, so the next job takes the next.
    if (reservation && context.serialAlreadyWritten && context.serialAlreadyWritten(serialText)) {
        reservation->Skip();
        Refuse(context, texts::SerialAlreadyWrittenPrefix + serialText + texts::SerialAlreadyWrittenSuffix);
        return false;
    }

    const DeviceIdentity identity{device::SelectedRecord(context.device.table).hardwareRevision, familyCode};
    if (const auto message = FirstFailedCheck({image.bytes[0], image.bytes[1]}, identity)) {
        ui::ShowError(context.ui, std::string(*message));
        return false;
    }

    device::Transport* transport = context.transports.Active();
    if (transport == nullptr) return false;
    const uint32_t successBefore = context.update.counters.success;
    const uint32_t totalBefore = context.update.counters.total;
    SequenceContext sequence{*transport, context.platform, context.ui, context.log, context.update};
    const bool programmed = ProgramFirmware(sequence, static_cast<uint32_t>(image.length));
    const bool succeeded = context.update.counters.success == successBefore + 1;
    // The loader was entered, so the image went out (or may have): the number may be in a reader.
    const bool sent = context.update.counters.total != totalBefore;
    if (sent) context.update.serialNumberWritten = serialText;

    if (reservation) {
        if (succeeded) reservation->Written(context.update.serialCounter, context.ui);
        else if (sent) reservation->Skip();
        else reservation->GiveBack();
    } else if (succeeded && !context.updateData.serialValid) {
        if (!groupA || LoadCounterBeforeSaving(context)) {
            AdvanceSerialCounterLocked(context.workDir, context.update.serialCounter, context.ui);
        }
    }
    return programmed;
}

bool VerifyFirmwareJob(JobContext& context) {
    StartReport(context.log, texts::VerifyBanner);
    RomImage& image = context.update.romImage;
    if (!ReadRomImage(context.workDir, info::FileName(context.updateData.romCodeFile), image, context.ui, context.log)) {
        return false;
    }
    AppendFilesLine(context);

    device::Transport* transport = context.transports.Active();
    if (transport == nullptr) return false;
    SequenceContext sequence{*transport, context.platform, context.ui, context.log, context.update};
    return VerifyFirmware(sequence, static_cast<uint32_t>(image.length));
}

} // namespace kestrel::update
