#include "update/MemoryStickJob.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "update/ImageFile.h"
#include "update/JobReport.h"
#include "update/SequenceReport.h"

namespace kestrel::update {
namespace {

constexpr std::string_view ProgramBanner = "==  MS Internal System Program Ver1.10                ==";
constexpr std::string_view VerifyBanner = "==  MS Romcode Verify Program  Ver1.10                ==";
static_assert(ProgramBanner.size() == JobSeparator.size() && VerifyBanner.size() == JobSeparator.size());

constexpr int Attempts = 3;
constexpr uint32_t LoaderEntryWaitMs = 100;
constexpr int BarRange = 10;

// The sub-controller's revision text: bytes 188 to 195 of the block with each pair swapped; a zero
// byte adds nothing.
std::string RevisionText(const device::DeviceInfoBlock& block) {
    std::string text;
    for (size_t i = 0; i < 8; ++i) {
        const uint8_t c = block[device::InfoBlock::MsFirmwareVersion + (i ^ 1)];
        if (c != 0) text += static_cast<char>(c);
    }
    return text;
}

// Main code of these revisions cannot switch back from its loader, nor compare.
bool IsOldMainCode(const std::string& revision) {
    return revision == "verM1.1a" || revision == "verM1.2a" || revision == "verM1.2b";
}

// One run of the job: the working report W, the status window and the port handle.
class MemoryStickRun {
public:
    MemoryStickRun(JobContext& context, int mode)
        : c_(context), verify_(mode == MemoryStickVerify),
          port_(context.transports.Get(device::TransportKind::PortDriver)) {}

    bool Run();

private:
    void Line(std::string_view text) {
        w_ += '\n';
        w_ += text;
    }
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
    bool Discover() { return port_.DiscoverDevices({}, {}) == device::DiscoveryResult::Found; }
    const device::DeviceInfoBlock& Block() const { return port_.MemoryStick()->IdentifiedBlock(); }
    bool SwitchBack();

    JobContext& c_;
    const bool verify_;
    device::Transport& port_;
    std::string w_;
    bool old_ = false;
};

bool MemoryStickRun::Run() {
    w_ = std::string(JobSeparator);
    Line(verify_ ? VerifyBanner : ProgramBanner);
    Line(JobSeparator);
    const std::string imageName = info::FileName(c_.updateData.msRomCodeFile);
    Line("==  ROMCODE = " + imageName + " || VxD DRIVER = " + c_.device.driver.driverFileName + " ");
    Line(JobSeparator);
    Publish();

    c_.ui.StatusCreate();
    c_.ui.StatusSetRange(0, BarRange);
    c_.ui.StatusShow();
    c_.ui.StatusSetText(verify_ ? " Verify status : " : "    ISP status : ", true);
    c_.ui.StatusSetText(w_, false);
    Advance(1);

    RomImage& image = c_.update.romImage;
    const auto read = LoadImageFile(c_.workDir, imageName, image, MsRomImageCapacity);
    if (read.result != ImageRead::Read) {
        c_.ui.StatusHide();
        ReportImageRead(read, imageName, c_.ui, c_.log);
        return false;
    }

    if (!Discover()) {
        return Fail("ERROR: Device Not Ready for ISP!! \n  P/S: May be the [MS Card not insert] or other problem!!!");
    }
    const std::string mainRevision = RevisionText(Block());
    Line((verify_ ? "MS 32K Revision :" : "MS 32K Revision[before ISP]:") + mainRevision);
    Publish();
    if (IsOldMainCode(mainRevision)) {
        old_ = true;
        if (verify_) return Fail("ERROR: Device Not Support Verify Cammand!! ");
    }

    device::MemoryStickPort& ms = *port_.MemoryStick();
    if (!ms.EnterMsIsp()) return Fail("Error!!! JMP MS ISP STATUS ERROR!!!");
    c_.platform.Sleep(LoaderEntryWaitMs);
    uint8_t status = 0;
    if (!port_.GetIspStatus(status)) return Fail("Error!!! GET MS ISP STATUS ERROR!!!");
    if (status != device::StatusLoaderRunning) {
        return Fail("Error!!! DEBUG : JMP MS ISP reponse status : " + StatusText(status) +
                    "\nError!!! JMP MS ISP reponse status  != 0x9c !!!");
    }
    Line("SUCCESS! MS ISP STATUS:" + StatusText(status) + " [F/W jump into MS ISP now]");
    PublishAndShow();
    Advance(3);

    if (!Discover()) {
        return Fail("ERROR: Device Not Support Verify Cammand!! \n  P/S: Device must remove from PC, then connect again.");
    }
    std::string loaderRevision = RevisionText(Block());
    if (!loaderRevision.starts_with("ver")) {
        old_ = true;
        loaderRevision = verify_ ? "Not Support Get Version!!!\nWarning: Device must remove from PC, then connect again."
                                 : "Not Support Get Version.";
    }
    Line("MS 4K_ISPCode  Revision :" + loaderRevision);
    PublishAndShow();
    Advance(2);

    const auto mode = verify_ ? device::TransferMode::Verify : device::TransferMode::Program;
    const std::string transferError = verify_ ? "Error!!! ISP TRANSFER DATA ERROR WHEN Verify CODE!!!"
                                              : "Error!!! ISP TRANSFER DATA ERROR WHEN PROGRAMING CODE!!!";
    const auto length = static_cast<uint32_t>(image.length);
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        if (attempt > 0) {
            Line(RetryLine("program", attempt));
            PublishAndShow();
        }
        if (!port_.TransferCode(mode, image.bytes.data(), length, length)) return Fail(transferError);
        Advance(2);
        if (!port_.GetIspStatus(status)) return Fail(transferError);
        Advance(2);
        if (status == device::StatusProgrammed) break;
        Line("Error!!! DEBUG : MS ISP reponse status : " + StatusText(status) +
             "\nError!!! JMP MS ISP reponse status  != 0xA5 !!!");
        Advance(2);
        if (old_) break;
    }

    const bool accepted = status == device::StatusProgrammed;
    if (accepted) {
        Line("SUCCESS! ISP STATUS:" + StatusText(status) + (verify_ ? " [Verify Data sucessfull]" : " [Write Data sucessfull]"));
    } else {
        ui::ShowError(c_.ui, "Error!!! MS ISP OR Verify Fail!!!");
    }
    PublishAndShow();
    // Old main code stays in the loader until the reader is unplugged.
    if (old_) {
        c_.ui.StatusHide();
        return accepted;
    }
    return SwitchBack() && accepted;
}

bool MemoryStickRun::SwitchBack() {
    if (!port_.MemoryStick()->EnterMsIsp())
        return Fail("Error!!! JMP MS ISP STATUS ERROR!!!", "Error!!! JMP MS 32K STATUS ERROR!!!");
    uint8_t status = 0;
    if (!port_.GetIspStatus(status)) return Fail("Error!!! GET MS ISP STATUS ERROR!!!", "Error!!! GET MS 32K STATUS ERROR!!!");
    if (status != device::StatusLoaderRunning) {
        return Fail("Error!!! DEBUG : JMP MS ISP reponse status : " + StatusText(status) +
                    "\nError!!! JMP MS 32K reponse status  != 0x9c !!!");
    }
    Line("SUCCESS! MS STATUS:" + StatusText(status) + " [F/W jump into MS 32K now]");
    PublishAndShow();
    c_.ui.StatusHide();
    return true;
}

} // namespace

bool MemoryStickJob(JobContext& context, int mode) {
    device::Transport& port = context.transports.Get(device::TransportKind::PortDriver);
    if (port.MemoryStick() == nullptr) return false;
    // Every exit gives the driver back; one that a failed switch or discovery closed already stays
    // closed.
    const device::TransportLease release(&port);
    MemoryStickRun run(context, mode);
    return run.Run();
}

} // namespace kestrel::update
