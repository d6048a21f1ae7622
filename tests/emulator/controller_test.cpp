/*
 * Checks that the emulated Controller's ISP loader and Memory Stick loader each write and compare
 * only their own flash. The table pairs each loader with its entry step, its flash, the other
 * flash, the flash size and the status a matching compare reports. Each case then walks the same
 * sequence: an oversized write, a write, and two compares.
 */
#include <gtest/gtest.h>

#include <functional>
#include <iterator>

#include "emulator/Controller.h"
#include "platform/WireLayouts.h"

namespace kestrel::emulator {
namespace {

// Both loaders write and compare their own flash, up to its size; they differ in the answer to a
// matching compare.
TEST(Controller, EachLoaderWritesAndComparesItsOwnFlash) {
    // enter puts the controller into the loader. flash is what that loader writes, otherFlash must
    // not change, size is the flash capacity, and matches is the status after an equal compare.
    struct Case {
        const char* loader;
        std::function<bool(Controller&)> enter;
        std::function<const std::vector<uint8_t>&(const Controller&)> flash;
        std::function<const std::vector<uint8_t>&(const Controller&)> otherFlash;
        size_t size;
        uint8_t matches;
    };
    // The Memory Stick loader is entered with a 512-byte block that starts with the trigger
    // pattern and is zero after it.
    auto enterMs = [](Controller& c) {
        std::vector<uint8_t> block(512, 0);
        std::copy(std::begin(platform::MemoryStickTrigger), std::end(platform::MemoryStickTrigger), block.begin());
        return c.EnterMsIsp(block.data(), block.size());
    };
    const Case cases[] = {
        {"ISP", [](Controller& c) { return c.EnterIsp(); }, &Controller::Flash, &Controller::MsFlash, MainFlashSize,
         ImageMatches},
        {"Memory Stick", enterMs, &Controller::MsFlash, &Controller::Flash, MsFlashSize, Programmed},
    };
    for (const Case& c : cases) {
        Controller reader{ReaderSettings{}};
        ASSERT_TRUE(c.enter(reader)) << c.loader;
        // Mode 0 writes and mode 1 compares, and the declared image length always equals the
        // buffer size here.
        auto transfer = [&](uint8_t mode, const std::vector<uint8_t>& data) {
            return reader.Transfer(mode, uint32_t(data.size()), data.data(), data.size());
        };

        std::vector<uint8_t> image(c.size, 0x3C);
        image.front() = 0x01;
        // One byte over the capacity is refused.
        EXPECT_FALSE(transfer(0, std::vector<uint8_t>(c.size + 1, 0x3C))) << c.loader << ": longer than the flash";
        ASSERT_TRUE(transfer(0, image)) << c.loader;
        EXPECT_EQ(reader.StatusByte(), Programmed) << c.loader;
        EXPECT_EQ(c.flash(reader), image) << c.loader;
        // The other flash still reads 0xFF at its first byte after the write.
        EXPECT_EQ(c.otherFlash(reader)[0], 0xFF) << c.loader << ": the other flash is untouched";

        ASSERT_TRUE(transfer(1, image)) << c.loader;
        EXPECT_EQ(reader.StatusByte(), c.matches) << c.loader;
        // Only the last byte is changed, so the differing status shows the compare reaches the end
        // of the image.
        image.back() = 0x3D;
        ASSERT_TRUE(transfer(1, image)) << c.loader;
        EXPECT_EQ(reader.StatusByte(), ImageDiffers) << c.loader << ": the last byte differs";
    }
}

} // namespace
} // namespace kestrel::emulator
