/*
 * Programs or verifies the Memory Stick sub-controller's firmware through the port-driver
 * transport. MemoryStickJob returns false at once if that transport has no Memory Stick port.
 * Otherwise it holds a lease on the transport for the whole job and hands control to a
 * MemoryStickRun. The run keeps its own report text in w_, publishing it to the log and status
 * window as it goes. It loads the image, reads the main code revision, enters the loader, checks
 * the loader revision and sends the image up to three times. Unless old_ is set, it then switches
 * back to main code; old_ marks code that cannot switch back, and also stops retries.
 */
#include "update/MemoryStickJob.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "update/ImageFile.h"
#include "update/JobReport.h"
#include "update/SequenceReport.h"
#include "update/Texts.h"

namespace kestrel::update {
namespace {

using texts::JobSeparator;
// The banners must be exactly as wide as the separator lines drawn above and below them.
static_assert(texts::MsProgramBanner.size() == JobSeparator.size() &&
              texts::MsVerifyBanner.size() == JobSeparator.size());

constexpr int Attempts = 3;
constexpr uint32_t LoaderEntryWaitMs = 100;
// One successful attempt fills the bar exactly: 1 at start, 3 after loader entry, 2 after the
// loader revision, then 2 and 2 for the transfer and status.
constexpr int BarRange = 10;

// The sub-controller's revision text: bytes 188 to 195 of the block with each pair swapped; a zero
// byte adds nothing.
std::string RevisionText(const device::DeviceInfoBlock& block) {
    std::string text;
    for (size_t i = 0; i < 8; ++i) {
        // i ^ 1 swaps each pair of bytes: offsets +1, +0, +3, +2 and so on. Zero bytes are skipped
        // wherever they fall, so padding disappears.
        const uint8_t c = block[device::InfoBlock::MsFirmwareVersion + (i ^ 1)];
        if (c != 0) text += static_cast<char>(c);
    }
    return text;
}

// Main code of these revisions cannot switch back from its loader, nor compare.
bool IsOldMainCode(const std::string& revision) {
    // The comparison is exact and case-sensitive; any other revision text counts as new code.
    return revision == "verM1.1a" || revision == "verM1.2a" || revision == "verM1.2b";
}

// One run of the job: the working report W, the status window and the port handle.
class MemoryStickRun {
public:
    // Any mode other than MemoryStickVerify runs as programming.
    MemoryStickRun(JobContext& context, int mode)
        : c_(context), verify_(mode == MemoryStickVerify),
          port_(context.transports.Get(device::TransportKind::PortDriver)) {}

    bool Run();

private:
    void Line(std::string_view text) {
        w_ += '\n';
        w_ += text;
    }
    // The published text replaces the log's text outright rather than appending to it.
    void Publish() { c_.log.text = w_; }
    void PublishAndShow() {
        Publish();
        c_.ui.StatusSetText(w_, false);
    }
    void Advance(int n) { ui::StatusAdvance(c_.ui, n); }
    // Ends the job: the window goes, then the box, then the line in the report.
    bool Fail(const std::string& box, const std::string& line) {
        c_.ui.StatusHide();
        ui::ShowErrorAndLog(c_.ui, c_.log, box, line);
        return false;
    }
    bool Fail(const std::string& text) { return Fail(text, text); }
    // Discovery runs with empty arguments; any result other than Found counts as failure.
    bool Discover() { return port_.DiscoverDevices({}, {}) == device::DiscoveryResult::Found; }
    // Returns the block from the latest discovery, so it is meaningful only after a successful
    // Discover.
    const device::DeviceInfoBlock& Block() const { return port_.MemoryStick()->IdentifiedBlock(); }
    bool SwitchBack();

    JobContext& c_;
    const bool verify_;
    device::Transport& port_;
    std::string w_;
    bool old_ = false;
};

bool MemoryStickRun::Run() {
    // w_ starts fresh, so the first Publish replaces the log with this job's report.
    w_ = std::string(JobSeparator);
    Line(verify_ ? texts::MsVerifyBanner : texts::MsProgramBanner);
    Line(JobSeparator);
    const std::string imageName = info::FileName(c_.updateData.msRomCodeFile);
    Line(texts::FilesLinePrefix + imageName + texts::FilesLineDriver + c_.device.driver.driverFileName +
         texts::FilesLineSuffix);
    Line(JobSeparator);
    Publish();

    c_.ui.StatusCreate();
    c_.ui.StatusSetRange(0, BarRange);
    c_.ui.StatusShow();
    c_.ui.StatusSetText(verify_ ? texts::MsVerifyStatusLabel : texts::IspStatusLabel, true);
    c_.ui.StatusSetText(w_, false);
    Advance(1);

    RomImage& image = c_.update.romImage;
    // The memory stick image has its own capacity, passed instead of RomImageCapacity.
    const auto read = LoadImageFile(c_.workDir, imageName, image, MsRomImageCapacity);
    if (read.result != ImageRead::Read) {
        // The window is hidden before the image-read report, so the box appears without it.
        c_.ui.StatusHide();
        ReportImageRead(read, imageName, c_.ui, c_.log);
        return false;
    }

    if (!Discover()) {
        return Fail(texts::MsNotReady);
    }
    // This revision comes from the block discovered before the loader is entered, so it names the
    // main code.
    const std::string mainRevision = RevisionText(Block());
    Line((verify_ ? texts::MsRevisionLabel : texts::MsRevisionBeforeIspLabel) + mainRevision);
    Publish();
    // Old main code may still be programmed, but verify is refused before anything is switched.
    if (IsOldMainCode(mainRevision)) {
        old_ = true;
        if (verify_) return Fail(texts::MsVerifyNotSupported);
    }

    device::MemoryStickPort& ms = *port_.MemoryStick();
    if (!ms.EnterMsIsp()) return Fail(texts::MsJumpFailed);
    c_.platform.Sleep(LoaderEntryWaitMs);
    uint8_t status = 0;
    if (!port_.GetIspStatus(status)) return Fail(texts::MsGetStatusFailed);
    if (status != device::StatusLoaderRunning) {
        return Fail(texts::MsLoaderNotEnteredPrefix + StatusText(status) + texts::MsLoaderNotEnteredSuffix);
    }
    Line(texts::MsIspStatusPrefix + StatusText(status) + texts::JumpedIntoMsIspSuffix);
    PublishAndShow();
    Advance(3);

    // Once in the loader, the sub-controller is discovered again; its new block carries the
    // loader's revision.
    if (!Discover()) {
        return Fail(texts::MsLoaderNotAnswering);
    }
    std::string loaderRevision = RevisionText(Block());
    // A loader revision that does not start with "ver" also marks the run as old, and a fixed text
    // is reported instead.
    if (!loaderRevision.starts_with("ver")) {
        old_ = true;
        loaderRevision = verify_ ? texts::MsLoaderVersionMissingVerify : texts::MsLoaderVersionMissing;
    }
    Line(texts::MsLoaderRevisionLabel + loaderRevision);
    PublishAndShow();
    Advance(2);

    const auto mode = verify_ ? device::TransferMode::Verify : device::TransferMode::Program;
    const std::string transferError = verify_ ? texts::MsVerifyTransferFailed : texts::ProgramTransferFailed;
    const auto length = static_cast<uint32_t>(image.length);
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        if (attempt > 0) {
            Line(RetryLine(RetriedTransfer::Program, attempt));
            PublishAndShow();
        }
        // Unlike the ISP sequences, no block rounding is done here: the image length is passed for
        // both lengths.
        if (!port_.TransferCode(mode, image.bytes.data(), length, length)) return Fail(transferError);
        Advance(2);
        if (!port_.GetIspStatus(status)) return Fail(transferError);
        Advance(2);
        // A programmed status counts as success in verify mode too.
        if (status == device::StatusProgrammed) break;
        Line(texts::MsNotProgrammedPrefix + StatusText(status) + texts::MsNotProgrammedSuffix);
        Advance(2);
        // Old code gets a single attempt; the failed status line is already in the report.
        if (old_) break;
    }

    const bool accepted = status == device::StatusProgrammed;
    if (accepted) {
        Line(texts::IspStatusPrefix + StatusText(status) +
             (verify_ ? texts::VerifyDataSuccessfulSuffix : texts::WriteDataSuccessfulSuffix));
    } else {
        // A rejection shows a box but does not return, so new code is still switched back below.
        ui::ShowError(c_.ui, texts::MsFailed);
    }
    PublishAndShow();
    // Old main code stays in the loader until the reader is unplugged.
    if (old_) {
        c_.ui.StatusHide();
        return accepted;
    }
    // SwitchBack is evaluated first, so the switch happens even when the image was rejected.
    return SwitchBack() && accepted;
}

// Entering the loader again toggles the sub-controller back. The same loader-running status as on
// entry is expected, and each failure names the switch-back step in its report line.
bool MemoryStickRun::SwitchBack() {
    if (!port_.MemoryStick()->EnterMsIsp())
        return Fail(texts::MsJumpFailed, texts::MsSwitchBackJumpLine);
    uint8_t status = 0;
    if (!port_.GetIspStatus(status)) return Fail(texts::MsGetStatusFailed, texts::MsSwitchBackStatusLine);
    if (status != device::StatusLoaderRunning) {
        return Fail(texts::MsLoaderNotEnteredPrefix + StatusText(status) + texts::MsSwitchBackNotEnteredSuffix);
    }
    Line(texts::MsStatusPrefix + StatusText(status) + texts::JumpedIntoMainCodeSuffix);
    PublishAndShow();
    c_.ui.StatusHide();
    return true;
}

} // namespace

bool MemoryStickJob(JobContext& context, int mode) {
    device::Transport& port = context.transports.Get(device::TransportKind::PortDriver);
    // With no Memory Stick port, the job ends without a lease, window or report.
    if (port.MemoryStick() == nullptr) return false;
    // Every exit gives the driver back; one that a failed switch or discovery closed already stays
    // closed.
    const device::TransportLease release(&port);
    MemoryStickRun run(context, mode);
    return run.Run();
}

} // namespace kestrel::update
