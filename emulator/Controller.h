#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "emulator/CommandNames.h"
#include "emulator/Scenario.h"

namespace kestrel::emulator {

// Loader status bytes.
inline constexpr uint8_t LoaderRunning = 0x9C;
inline constexpr uint8_t Programmed = 0xA5;
inline constexpr uint8_t ImageMatches = 0x5A;
inline constexpr uint8_t ImageDiffers = 0x33;

// One reader's controller as the transports reach it: identity, information block, 64 KiB main
// flash, the ISP loader, the Memory Stick sub-controller and its loader, and the fault script.
// The operations return false when the controller refuses the command (the transport then
// reports a check condition or an error completion).
// Not synchronised: on the emulated PC the machine's lock covers it; the USB reader drives it from
// one thread.
class Controller {
public:
    enum class State { MainCode, IspLoader, MsLoader };

    // Takes the reader's flash images over from its scenario record (a shorter image is the start of
    // the chip, the rest erased).
    explicit Controller(ReaderSettings settings);

    // The reader's identity, slots and fault script; its flash images are Flash() and MsFlash().
    const ReaderSettings& Settings() const { return settings_; }
    State GetState() const { return state_; }
    const std::vector<uint8_t>& Flash() const { return flash_; }    // 65536 bytes
    const std::vector<uint8_t>& MsFlash() const { return msFlash_; } // 32768 bytes
    uint8_t StatusByte() const { return status_; }
    uint8_t SlotCount() const { return static_cast<uint8_t>(settings_.slots.size()); }

    // Counts one arrival of a command; false when the fault script makes this occurrence fail at
    // the transport (the controller then never sees it).
    bool Arrive(Command command) { return !FailsAt(command, CountArrival(command)); }
    // The parts of Arrive, for a library that counts a request when it is submitted and carries it
    // out later: the occurrence number, and whether that occurrence fails at the transport or is
    // refused by the library at once.
    int CountArrival(Command command) { return ++occurrences_[command]; }
    bool FailsAt(Command command, int occurrence) const;
    bool RefusedAt(Command command, int occurrence) const;
    int Occurrences(Command command) const;

    std::array<uint8_t, 36> InquiryData() const;
    // Up to 528 bytes of the information block; refused while the ISP loader runs.
    bool ReadInfo(uint8_t* out, size_t length) const;
    std::array<uint8_t, 8> FirmwareVersionRecord() const;
    bool EnterIsp();
    bool GetIspStatus(uint8_t& status) const;
    // ProgramCode (mode 0) or VerifyCode (mode 1): the loader takes the first imageLength bytes.
    bool Transfer(uint8_t mode, uint32_t imageLength, const uint8_t* data, size_t dataLength);
    // Switches the Memory Stick sub-controller into its loader, or back into its main code, when
    // the written block starts with the trigger pattern; any other block is refused.
    bool EnterMsIsp(const uint8_t* block, size_t length);

    // Unplug and plug in again: whatever loader ran is gone, the flash stays.
    void Replug();

private:
    void Answer(Command after, uint8_t natural);
    // Writes (mode 0) or compares (mode 1) the first length bytes of the running loader's flash;
    // matches is the loader's answer to a compare that finds them equal.
    bool LoaderTransfer(std::vector<uint8_t>& flash, uint8_t matches, uint8_t mode, uint32_t length,
                        const uint8_t* data);

    ReaderSettings settings_;
    State state_ = State::MainCode;
    std::vector<uint8_t> flash_;
    std::vector<uint8_t> msFlash_;
    uint8_t status_ = 0;
    bool statusReadable_ = false; // the main code answers the status read only after an MS switch
    std::map<Command, int> occurrences_;
    std::map<Command, std::deque<uint8_t>> scriptedStatus_;
};

} // namespace kestrel::emulator
