#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "emulator/Controller.h"
#include "emulator/Trace.h"

namespace kestrel::emulator {

// The reader as a USB 2.0 high-speed mass-storage device: one Bulk-Only Transport interface
// (class 8, subclass 6 "SCSI transparent", protocol 0x50), bulk IN 0x81 and bulk OUT 0x02 with
// 512-byte packets, one logical unit per card slot.
namespace usb {

inline constexpr uint8_t BulkIn = 0x81;
inline constexpr uint8_t BulkOut = 0x02;
inline constexpr uint16_t MaxPacket = 512;
inline constexpr uint16_t ControlMaxPacket = 64;
inline constexpr uint8_t ClassMassStorage = 0x08;
inline constexpr uint8_t SubclassScsi = 0x06;
inline constexpr uint8_t ProtocolBulkOnly = 0x50;
inline constexpr uint16_t DeviceRelease = 0x0100;

std::vector<uint8_t> DeviceDescriptor(const ReaderSettings& reader);
// The configuration with its interface and both endpoint descriptors.
std::vector<uint8_t> ConfigurationDescriptor();
// Index 0 is the language list (US English); 1, 2 and 3 are the manufacturer, product and
// serial strings. None for any other index.
std::optional<std::vector<uint8_t>> StringDescriptor(const ReaderSettings& reader, uint8_t index);

} // namespace usb

// Every card slot holds a small medium, so that the kernel's disk driver finds something to
// size and read while it attaches; it is blank and refuses writes.
inline constexpr uint32_t SlotMediumBlocks = 2048;
inline constexpr uint32_t SlotBlockSize = 512;

// The reader's Bulk-Only Transport: command blocks (CBW) arrive on bulk OUT, data goes the way
// the block says, and a status block (CSW) comes back on bulk IN. Vendor commands, INQUIRY and
// TEST UNIT READY go to the controller, exactly as a pass-through request reaches it on the
// emulated PC; the slot media answer the block commands.
//
// A command the controller leaves unanswered (the fault script, or the information read while
// the ISP loader runs) answers nothing at all on bulk IN, as on the wire: the host times out and
// resets the device.
// Used from one thread (the usbredir connection's); only the trace it writes to may be shared.
class BulkOnlyReader {
public:
    struct InAnswer {
        // Babble: the host asked for less than the status block, which does not fit.
        enum class Kind { Data, Pending, Stall, Babble } kind = Kind::Pending;
        std::vector<uint8_t> bytes;
    };

    BulkOnlyReader(Controller& reader, Trace& trace) : reader_(reader), trace_(trace) {}

    // The highest logical unit number (GET_MAX_LUN): one unit per slot.
    uint8_t MaxLun() const;

    // One transfer on bulk OUT; false when the endpoint stalls it.
    bool Out(const uint8_t* data, size_t length);
    // The host asks for up to length bytes on bulk IN. Pending: the device has nothing to send (yet).
    InAnswer In(size_t length);

    // CLEAR_FEATURE(ENDPOINT_HALT).
    void ClearHalt(uint8_t endpoint);
    // Bulk-Only Mass Storage Reset, or a USB port reset: ready for a command block again. The
    // controller keeps its state (a reset is not a re-plug).
    void Reset();

private:
    enum class Phase { Command, DataOut, DataIn, Status, Unanswered };

    struct CommandBlock {
        uint32_t tag = 0;
        uint32_t length = 0;
        bool in = false;
        uint8_t lun = 0;
        std::array<uint8_t, 16> cdb{};
    };

    void Execute();
    void Finish(bool reached, uint8_t scsiStatus);
    // A command the slot itself answers rather than the controller; none when it is not one.
    std::optional<uint8_t> ExecuteSlotCommand(uint32_t& transferred);
    uint8_t ExecuteControllerCommand(bool& reached, uint32_t& transferred);
    void SetSense(uint8_t key, uint8_t code);
    void Stall();

    Controller& reader_;
    Trace& trace_;
    Phase phase_ = Phase::Command;
    CommandBlock command_;
    std::vector<uint8_t> data_;  // the data phase, either way
    size_t sent_ = 0;            // data-in bytes sent so far
    size_t answerLength_ = 0;    // data-in bytes the command produced
    uint8_t status_ = 0;         // CSW status
    bool inHalted_ = false;
    bool outHalted_ = false;
    std::array<uint8_t, 18> sense_{};
};

} // namespace kestrel::emulator
