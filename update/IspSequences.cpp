/*
 * Drives the reader's in-system-programming loader through the active transport in two flows. Both
 * flows open a run scope and a status window, enter the loader, wait 100 ms and require the
 * loader-running status before any transfer. They then loop up to three times. ProgramFirmware
 * sends the image in program mode, checks for the programmed status, then resends it in verify
 * mode and succeeds on a match, updating the session counters. VerifyFirmware only sends in verify
 * mode and changes no counter. The transport's flavour decides block rounding, bar steps and a
 * wait before verify.
 */
#include "update/IspSequences.h"

#include <cstdio>
#include <string>

#include "update/JobReport.h"
#include "update/SequenceFlavour.h"
#include "update/SequenceReport.h"
#include "update/Texts.h"

namespace kestrel::update {

namespace {

using device::TransferMode;
constexpr int Attempts = 3;
constexpr uint32_t LoaderEntryWaitMs = 100;

// A zero or over-capacity length is refused before any device traffic, window or counter change.
bool IsAdmittedImageLength(uint32_t imageLength) { return imageLength >= 1 && imageLength <= RomImageCapacity; }

// ProgramCode or VerifyCode with the data and lengths this transport takes.
bool SendImage(SequenceContext& context, const SequenceFlavour& flavour, TransferMode mode, uint32_t imageLength) {
    const uint8_t* image = context.update.romImage.bytes.data();
    // The image pointer always comes with the true image length; only the data-phase length is
    // rounded. For example, 1000 bytes on a whole-block transport give a data length of 1024.
    uint32_t dataLength = flavour.transfersWholeBlocks ? TransferLength(imageLength) : imageLength;
    return context.transport.TransferCode(mode, image, imageLength, dataLength);
}

std::string LoaderNotEnteredText(const char* prefix, uint8_t status) {
    return prefix + StatusText(status) + texts::LoaderNotEnteredSuffix;
}

} // namespace

uint32_t TransferLength(uint32_t imageLength) {
    // Whole 512-byte blocks; a full 64 KiB image is sent whole, never as an empty transfer.
    if (imageLength >= RomImageCapacity) return RomImageCapacity;
    // Adding 511 and clearing the low nine bits rounds up to a multiple of 512: 1 gives 512, 512
    // stays 512, 513 gives 1024, and 65000 gives 65024.
    return (imageLength + 511u) & ~511u;
}

bool ProgramFirmware(SequenceContext& context, uint32_t imageLength) {
    if (!IsAdmittedImageLength(imageLength)) return false;
    auto& transport = context.transport;
    auto& counters = context.update.counters;
    const SequenceFlavour& flavour = FlavourOf(transport.Kind());
    const ProgramBarAdvances& bar = flavour.programBar;

    const device::RunScope run = transport.BeginRun();
    // A run that cannot start ends before the window opens, so the failure is not reported here.
    if (!run) return false;

    SequenceReport report(context.ui, context.log);
    // Some flavours start the window text with the existing log; others start it empty.
    report.OpenWindow(texts::IspStatusLabel, flavour.textAreaStartsWithLog ? context.log.text : std::string());
    report.Advance(bar.atStart);

    if (!transport.EnterIsp()) {
        report.Fail(texts::JumpIspFailed);
        return false;
    }
    // The loader is given 100 ms to start before its status is asked for.
    context.platform.Sleep(LoaderEntryWaitMs);
    uint8_t status = 0;
    if (!transport.GetIspStatus(status)) {
        report.Fail(texts::GetIspStatusFailed);
        return false;
    }
    if (status != device::StatusLoaderRunning) {
        report.Fail(LoaderNotEnteredText(texts::IspLoaderNotEnteredPrefix, status));
        return false;
    }
    report.Progress(texts::IspStatusPrefix + StatusText(status) + texts::JumpedIntoIspSuffix);
    report.Advance(bar.afterLoaderEntered);
    // Only runs that reached the loader are counted. From here, every exit raises exactly one of
    // success or error.
    ++counters.total;

    auto fail = [&](const std::string& text) {
        report.Fail(text);
        ++counters.error;
        return false;
    };
    // Only a verify reply other than a match leads to another attempt. A failed transfer, a failed
    // status read or a not-programmed status ends the run at once.
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        if (attempt > 0) report.Progress(RetryLine(RetriedTransfer::Program, attempt));

        if (!SendImage(context, flavour, TransferMode::Program, imageLength))
            return fail(texts::ProgramTransferFailed);
        report.Advance(bar.afterProgramCode);
        if (!transport.GetIspStatus(status)) return fail(texts::ProgramStatusFailed);
        report.Advance(bar.afterProgramStatusRead);
        if (status != device::StatusProgrammed) return fail(texts::NotProgrammed);
        report.Advance(bar.afterProgrammedCheck);
        report.Progress(texts::IspStatusPrefix + StatusText(status) + texts::WriteDataSuccessfulSuffix);
        // A zero wait in the flavour skips the sleep entirely.
        if (flavour.waitBeforeVerifyMs != 0) context.platform.Sleep(flavour.waitBeforeVerifyMs);

        if (!SendImage(context, flavour, TransferMode::Verify, imageLength)) return fail(texts::VerifyTransferFailed);
        report.Advance(bar.afterVerifyCode);
        status = 0;
        if (!transport.GetIspStatus(status)) return fail(texts::ProgramVerifyStatusFailed);
        if (status == device::StatusImageMatches) {
            report.Record(texts::IspStatusPrefix + StatusText(status) + texts::VerifyDataSuccessfulSuffix);
            ++counters.success;
            report.HideWindow();
            return true;
        }
    }

    // This point is reached after three verifies without a match. status holds the last verify
    // reply, which picks between the image-differs message and the unknown-status one.
    ++counters.error;
    if (status == device::StatusImageDiffers) {
        report.Fail(texts::ProgramImageDiffers);
    } else {
        report.Fail(texts::ProgramUnknownStatusBox, texts::ProgramUnknownStatusLine);
    }
    return false;
}

bool VerifyFirmware(SequenceContext& context, uint32_t imageLength) {
    if (!IsAdmittedImageLength(imageLength)) return false;
    auto& transport = context.transport;
    const SequenceFlavour& flavour = FlavourOf(transport.Kind());
    // The verify run moves the bar in three equal steps on every transport.
    constexpr int barStep = 5;

    const device::RunScope run = transport.BeginRun();
    if (!run) return false;

    SequenceReport report(context.ui, context.log);
    // Unlike programming, the verify window always starts with the current log text.
    report.OpenWindow(texts::VerifyStatusLabel, context.log.text);
    report.Advance(barStep);

    if (!transport.EnterIsp()) {
        // These failures use separate box and report-line texts, unlike the programming flow's
        // single-text failures.
        report.Fail(texts::JumpIspFailed, texts::JumpVerifyFailedLine);
        return false;
    }
    context.platform.Sleep(LoaderEntryWaitMs);
    uint8_t status = 0;
    if (!transport.GetIspStatus(status)) {
        report.Fail(texts::GetIspStatusFailed, texts::GetVerifyStatusFailedLine);
        return false;
    }
    if (status != device::StatusLoaderRunning) {
        report.Fail(LoaderNotEnteredText(texts::VerifyLoaderNotEnteredPrefix, status));
        return false;
    }
    report.Progress(texts::VerifyStatusPrefix + StatusText(status) + texts::StartVerifySuffix);
    report.Advance(barStep);

    // As in programming, only a mismatch is retried. Any transfer or status-read failure ends the
    // run without touching counters.
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        if (attempt > 0) report.Progress(RetryLine(RetriedTransfer::Verify, attempt));

        if (!SendImage(context, flavour, TransferMode::Verify, imageLength)) {
            report.Fail(texts::VerifyTransferFailed);
            return false;
        }
        status = 0;
        if (!transport.GetIspStatus(status)) {
            report.Fail(texts::VerifyStatusFailed);
            return false;
        }
        if (status == device::StatusImageMatches) {
            report.Advance(barStep);
            report.Progress(texts::VerifyStatusPrefix + StatusText(status) + texts::VerifyDataSuccessfulSuffix);
            report.HideWindow();
            return true;
        }
    }

    // After three non-matching replies, the last one decides the message.
    if (status == device::StatusImageDiffers) {
        report.Fail(texts::VerifyImageDiffers);
    } else {
        report.Fail(texts::VerifyUnknownStatusBox, texts::VerifyUnknownStatusLine);
    }
    return false;
}

} // namespace kestrel::update
