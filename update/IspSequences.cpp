#include "update/IspSequences.h"

#include <cstdio>
#include <string>

#include "update/JobReport.h"
#include "update/SequenceFlavour.h"
#include "update/SequenceReport.h"

namespace kestrel::update {

namespace {

using device::TransferMode;
constexpr int Attempts = 3;
constexpr uint32_t LoaderEntryWaitMs = 100;

bool IsAdmittedImageLength(uint32_t imageLength) { return imageLength >= 1 && imageLength <= RomImageCapacity; }

// ProgramCode or VerifyCode with the data and lengths this transport takes.
bool SendImage(SequenceContext& context, const SequenceFlavour& flavour, TransferMode mode, uint32_t imageLength) {
    const uint8_t* image = context.update.romImage.bytes.data();
    uint32_t dataLength = flavour.transfersWholeBlocks ? TransferLength(imageLength) : imageLength;
    return context.transport.TransferCode(mode, image, imageLength, dataLength);
}

std::string LoaderNotEnteredText(const char* run, uint8_t status) {
    return std::string("Error!!! DEBUG : JMP ") + run + " reponse status : " + StatusText(status) +
           "\nError!!! JMP ISP reponse status  != 0x9c !!!";
}

} // namespace

uint32_t TransferLength(uint32_t imageLength) {
    // Whole 512-byte blocks; a full 64 KiB image is sent whole, never as an empty transfer.
    if (imageLength >= RomImageCapacity) return RomImageCapacity;
    return (imageLength + 511u) & ~511u;
}

bool ProgramFirmware(SequenceContext& context, uint32_t imageLength) {
    if (!IsAdmittedImageLength(imageLength)) return false;
    auto& transport = context.transport;
    auto& counters = context.update.counters;
    const SequenceFlavour& flavour = FlavourOf(transport.Kind());
    const ProgramBarAdvances& bar = flavour.programBar;

    const device::RunScope run = transport.BeginRun();
    if (!run) return false;

    SequenceReport report(context.ui, context.log);
    report.OpenWindow("    ISP status : ", flavour.textAreaStartsWithLog ? context.log.text : std::string());
    report.Advance(bar.atStart);

    if (!transport.EnterIsp()) {
        report.Fail("Error!!! JMP ISP STATUS ERROR!!!");
        return false;
    }
    context.platform.Sleep(LoaderEntryWaitMs);
    uint8_t status = 0;
    if (!transport.GetIspStatus(status)) {
        report.Fail("Error!!! GET ISP STATUS ERROR!!!");
        return false;
    }
    if (status != device::StatusLoaderRunning) {
        report.Fail(LoaderNotEnteredText("ISP", status));
        return false;
    }
    report.Progress("SUCCESS! ISP STATUS:" + StatusText(status) + " [Firmware jump into ISP now]");
    report.Advance(bar.afterLoaderEntered);
    ++counters.total;

    auto fail = [&](const std::string& text) {
        report.Fail(text);
        ++counters.error;
        return false;
    };
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        if (attempt > 0) report.Progress(RetryLine("program", attempt));

        if (!SendImage(context, flavour, TransferMode::Program, imageLength))
            return fail("Error!!! ISP TRANSFER DATA ERROR WHEN PROGRAMING CODE!!!");
        report.Advance(bar.afterProgramCode);
        if (!transport.GetIspStatus(status)) return fail("Error!!! GET ISP STATUS ERROR WHEN PROGRAMING CODE!!!");
        report.Advance(bar.afterProgramStatusRead);
        if (status != device::StatusProgrammed) return fail("ERROR!!! JMP ISP reponse status  != 0xA5 !!!");
        report.Advance(bar.afterProgrammedCheck);
        report.Progress("SUCCESS! ISP STATUS:" + StatusText(status) + " [Write Data sucessfull]");
        if (flavour.waitBeforeVerifyMs != 0) context.platform.Sleep(flavour.waitBeforeVerifyMs);

        if (!SendImage(context, flavour, TransferMode::Verify, imageLength)) return fail("ERROR!!! ISP VERIFY Transfer Data Error!!!");
        report.Advance(bar.afterVerifyCode);
        status = 0;
        if (!transport.GetIspStatus(status)) return fail("ERROR!!! GET ISP STATUS ERROR WHEN SEND DATA VERIFY!!!");
        if (status == device::StatusImageMatches) {
            report.Record("SUCCESS! ISP STATUS:" + StatusText(status) + " [Verify Data sucessfull]");
            ++counters.success;
            report.HideWindow();
            return true;
        }
    }

    ++counters.error;
    if (status == device::StatusImageDiffers) {
        report.Fail("Error!!! ISP Data Verify Error, Program Fail!!!");
    } else {
        report.Fail("Error!!! ISP reponse status  != 0x5A or 0x33 !!!, Unknow Error Happen!!!",
                    "Error! ISP status != 0x5A or 0x33 !, Unknow Error Happen!!!");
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
    report.OpenWindow("Verify status : ", context.log.text);
    report.Advance(barStep);

    if (!transport.EnterIsp()) {
        report.Fail("Error!!! JMP ISP STATUS ERROR!!!", "Error!!! JMP Verify STATUS ERROR!!!");
        return false;
    }
    context.platform.Sleep(LoaderEntryWaitMs);
    uint8_t status = 0;
    if (!transport.GetIspStatus(status)) {
        report.Fail("Error!!! GET ISP STATUS ERROR!!!", "Error!!! GET Verify STATUS ERROR!!!");
        return false;
    }
    if (status != device::StatusLoaderRunning) {
        report.Fail(LoaderNotEnteredText("Verify", status));
        return false;
    }
    report.Progress("SUCCESS! Verify STATUS:" + StatusText(status) + " [Start Verify Firmware now]");
    report.Advance(barStep);

    for (int attempt = 0; attempt < Attempts; ++attempt) {
        if (attempt > 0) report.Progress(RetryLine("Verify", attempt));

        if (!SendImage(context, flavour, TransferMode::Verify, imageLength)) {
            report.Fail("ERROR!!! ISP VERIFY Transfer Data Error!!!");
            return false;
        }
        status = 0;
        if (!transport.GetIspStatus(status)) {
            report.Fail("ERROR!!! GET Verify STATUS ERROR WHEN SEND DATA VERIFY!!!");
            return false;
        }
        if (status == device::StatusImageMatches) {
            report.Advance(barStep);
            report.Progress("SUCCESS! Verify STATUS:" + StatusText(status) + " [Verify Data sucessfull]");
            report.HideWindow();
            return true;
        }
    }

    if (status == device::StatusImageDiffers) {
        report.Fail("Error!!! Uncorrect Firmware version, Verify Fail !!!");
    } else {
        report.Fail("Error!!! Verify Reponse status  != 0x5A or 0x33 !!!, Unknow Error Happen!!!",
                    "Error! Verify Reponse status != 0x5A or 0x33 !, Unknow Error Happen!!!");
    }
    return false;
}

} // namespace kestrel::update
