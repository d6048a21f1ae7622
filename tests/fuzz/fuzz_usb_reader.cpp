// Drives the reader's Bulk-Only Transport with whatever a USB host might send: command blocks,
// well formed or not, data of any length, requests for any amount of data, resets and cleared
// halts, in any order. Checks what the host relies on: no answer is longer than asked for, a status
// block carries the tag of a command block that was sent and a residue no larger than the longest
// length one named, and the flash keeps its size.
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <set>
#include <vector>

#include "emulator/Emulator.h"
#include "emulator/UsbReader.h"
#include "platform/WireLayouts.h"
#include "tests/fuzz/FuzzInput.h"

namespace {

using namespace kestrel;
using namespace kestrel::emulator;

// First bytes that reach the slot media or the controller, so that most blocks mean something.
constexpr uint8_t Opcodes[] = {0x00, 0x03, 0x12, 0x1A, 0x1B, 0x1E, 0x25, 0x28, 0x2A, 0x35, 0x5A, 0x06, 0x06, 0x06};
constexpr uint8_t VendorCodes[] = {0x05, 0xBF, 0xB0, 0xB1, 0xB2};

std::vector<uint8_t> CommandBlock(fuzz::Input& in, uint32_t& tag) {
    std::vector<uint8_t> cbw(31, 0);
    platform::PutLe32(cbw.data(), in.Number(0, 15) == 0 ? in.Number(0, 0xFFFF) : 0x43425355);
    tag = in.Number(0, 0xFFFF);
    platform::PutLe32(cbw.data() + 4, tag);
    platform::PutLe32(cbw.data() + 8, in.Number(0, 70000));
    cbw[12] = in.Flag() ? 0x80 : 0;
    cbw[13] = static_cast<uint8_t>(in.Number(0, 3));
    cbw[14] = static_cast<uint8_t>(in.Number(0, 17));
    const uint32_t pick = in.Number(0, sizeof Opcodes); // one past the table: any byte
    cbw[15] = pick < sizeof Opcodes ? Opcodes[pick] : in.Byte();
    if (cbw[15] == 0x06) cbw[16] = VendorCodes[in.Number(0, sizeof VendorCodes - 1)];
    else cbw[16] = in.Byte();
    for (int i = 17; i < 31; ++i) cbw[static_cast<size_t>(i)] = in.Byte();
    if (in.Number(0, 31) == 0) cbw.resize(in.Number(0, 40)); // a block of the wrong size
    return cbw;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    ReaderSettings settings;
    settings.slots.assign(in.Number(0, 3), 'E');
    Controller reader(settings);
    Trace trace;
    BulkOnlyReader bot(reader, trace);

    std::set<uint32_t> tags;
    uint32_t longest = 0;
    for (int step = 0; step < 64 && in.Left() > 0; ++step) {
        switch (in.Number(0, 5)) {
        case 0:
        case 1: {
            uint32_t tag = 0;
            auto cbw = CommandBlock(in, tag);
            tags.insert(tag);
            if (cbw.size() == 31) longest = std::max(longest, platform::GetLe32(cbw.data() + 8));
            bot.Out(cbw.data(), cbw.size());
            break;
        }
        case 2: {
            const std::vector<uint8_t> bytes(in.Number(0, 20000), in.Byte());
            bot.Out(bytes.data(), bytes.size());
            break;
        }
        case 3: {
            const size_t asked = in.Number(0, 70000);
            const auto answer = bot.In(asked);
            if (answer.bytes.size() > asked) std::abort();
            if (answer.kind != BulkOnlyReader::InAnswer::Kind::Data && !answer.bytes.empty()) std::abort();
            if (answer.bytes.size() == 13 && platform::GetLe32(answer.bytes.data()) == 0x53425355) {
                if (!tags.count(platform::GetLe32(answer.bytes.data() + 4))) std::abort();
                if (platform::GetLe32(answer.bytes.data() + 8) > longest) std::abort();
                if (answer.bytes[12] > 1) std::abort();
            }
            break;
        }
        case 4: bot.Reset(); break;
        default: bot.ClearHalt(in.Flag() ? usb::BulkIn : usb::BulkOut); break;
        }
    }
    if (reader.Flash().size() != MainFlashSize) std::abort();
    return 0;
}
