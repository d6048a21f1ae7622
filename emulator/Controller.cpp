/*
 * Models one reader's controller. The constructor sizes both flash images and loads the scripted
 * status answers. Each command then moves the state between main code, the ISP loader and the
 * Memory Stick loader, and sets the status byte through Answer. Answer uses the next scripted byte
 * queued for that command, otherwise the natural one, so a script overrides only the first answers
 * it lists. Fault lists are looked up by command name and occurrence number.
 */
#include "emulator/Controller.h"

#include <algorithm>
#include <iterator>

#include "emulator/InfoBlock.h"
#include "platform/WireLayouts.h"

namespace kestrel::emulator {

Controller::Controller(ReaderSettings settings)
    : settings_(std::move(settings)), flash_(std::move(settings_.flash)), msFlash_(std::move(settings_.msFlash)) {
    // resize pads a shorter image with 0xFF, the erased value, and cuts a longer one to the chip's
    // size.
    flash_.resize(MainFlashSize, 0xFF);
    msFlash_.resize(MsFlashSize, 0xFF);
    // Script entries whose name matches no command are ignored.
    for (const auto& [name, answers] : settings_.faults.status)
        if (auto command = CommandFromName(name))
            scriptedStatus_[*command].assign(answers.begin(), answers.end());
}

namespace {

// True when the list for this command's name holds the occurrence number. Occurrences count from
// 1, because CountArrival increments before it returns.
bool Listed(const std::map<std::string, std::vector<int>>& lists, Command command, int occurrence) {
    auto it = lists.find(std::string(CommandName(command)));
    return it != lists.end() && std::find(it->second.begin(), it->second.end(), occurrence) != it->second.end();
}

} // namespace

bool Controller::FailsAt(Command command, int occurrence) const { return Listed(settings_.faults.fail, command, occurrence); }

bool Controller::RefusedAt(Command command, int occurrence) const {
    return Listed(settings_.faults.refuse, command, occurrence);
}

int Controller::Occurrences(Command command) const {
    auto it = occurrences_.find(command);
    return it == occurrences_.end() ? 0 : it->second;
}

std::array<uint8_t, 36> Controller::InquiryData() const {
    std::array<uint8_t, 36> data{};
    data[0] = 0x00; // direct-access device
    data[1] = 0x80; // removable medium
    data[2] = 0x02;
    data[3] = 0x02;
    data[4] = 31; // additional length
    std::copy_n(settings_.inquiry.vendor.begin(), 8, data.begin() + 8);
    std::copy_n(settings_.inquiry.product.begin(), 16, data.begin() + 16);
    std::copy_n(settings_.inquiry.revision.begin(), 4, data.begin() + 32);
    return data;
}

bool Controller::ReadInfo(uint8_t* out, size_t length) const {
    if (state_ == State::IspLoader) return false;
    // The Memory Stick revision in the block follows the code that runs: the loader's revision
    // while the Memory Stick loader runs, otherwise the main revision.
    auto block = BuildInfoBlock(settings_, state_ == State::MsLoader ? settings_.msLoaderRevision : settings_.msRevision);
    // A shorter buffer gets the start of the block; a longer one is filled only up to the block's
    // size.
    std::copy_n(block.begin(), std::min(length, block.size()), out);
    return true;
}

std::array<uint8_t, 8> Controller::FirmwareVersionRecord() const {
    // A USB 2.0 controller reports its USB 2.0 record here (it ends in the codes 07 07).
    bool usb20 = std::any_of(settings_.usb20FirmwareVersion.begin(), settings_.usb20FirmwareVersion.end(),
                             [](uint8_t b) { return b != 0; });
    return usb20 ? settings_.usb20FirmwareVersion : settings_.firmwareVersion;
}

void Controller::Answer(Command after, uint8_t natural) {
    // Each call takes at most one scripted byte, so the script's nth entry answers the nth such
    // command.
    auto& script = scriptedStatus_[after];
    if (script.empty()) {
        status_ = natural;
    } else {
        status_ = script.front();
        script.pop_front();
    }
}

bool Controller::EnterIsp() {
    // The ISP loader cannot be entered from the Memory Stick loader; entering it again while it
    // already runs succeeds.
    if (state_ == State::MsLoader) return false;
    state_ = State::IspLoader;
    Answer(Command::EnterIsp, LoaderRunning);
    return true;
}

bool Controller::GetIspStatus(uint8_t& status) const {
    // In main code the status read is refused until a Memory Stick switch has set statusReadable_.
    // In either loader it always answers.
    if (state_ == State::MainCode && !statusReadable_) return false;
    status = status_;
    return true;
}

bool Controller::Transfer(uint8_t mode, uint32_t imageLength, const uint8_t* data, size_t dataLength) {
    // Mode 0 writes and mode 1 compares. A zero length, a length beyond the data given, or a null
    // buffer is refused, as is any transfer while the main code runs.
    if (mode > 1 || imageLength == 0 || imageLength > dataLength || data == nullptr) return false;
    // The Memory Stick loader answers 0xA5 for a matching compare, as for an accepted write.
    if (state_ == State::IspLoader) return LoaderTransfer(flash_, ImageMatches, mode, imageLength, data);
    if (state_ == State::MsLoader) return LoaderTransfer(msFlash_, Programmed, mode, imageLength, data);
    return false;
}

bool Controller::LoaderTransfer(std::vector<uint8_t>& flash, uint8_t matches, uint8_t mode, uint32_t length,
                                const uint8_t* data) {
    // For example, 40000 bytes fit the 65536-byte main flash but are refused by the 32768-byte
    // Memory Stick flash.
    if (length > flash.size()) return false;
    if (mode == 0) {
        std::copy_n(data, length, flash.begin());
        Answer(Command::ProgramCode, Programmed);
    } else {
        bool same = std::equal(data, data + length, flash.begin());
        Answer(Command::VerifyCode, same ? matches : ImageDiffers);
    }
    return true;
}

bool Controller::EnterMsIsp(const uint8_t* block, size_t length) {
    const auto& trigger = platform::MemoryStickTrigger;
    if (block == nullptr || length < sizeof trigger || !std::equal(std::begin(trigger), std::end(trigger), block))
        return false;
    if (state_ == State::IspLoader) return false;
    // The switch toggles: main code goes to the Memory Stick loader, and the Memory Stick loader
    // goes back to main code. From the ISP loader it was already refused above.
    state_ = state_ == State::MainCode ? State::MsLoader : State::MainCode;
    statusReadable_ = true;
    Answer(Command::EnterMsIsp, LoaderRunning);
    return true;
}

// Occurrence counts and the remaining status scripts are kept across a replug.
void Controller::Replug() {
    state_ = State::MainCode;
    status_ = 0;
    statusReadable_ = false;
}

} // namespace kestrel::emulator
