#include <gtest/gtest.h>

#include "emulator/Emulator.h"

namespace kestrel::emulator {
namespace {

using nlohmann::json;

// The machine takes each reader's scenario record over whole: the flash images become the controller's, and
// the drive letters and ASPI places are still found through it.
TEST(Machine, EachReaderKeepsItsFlashImagesLettersAndAspiPlace) {
    Scenario scenario = ParseScenario(json::parse(R"({"aspi": {"adapters": 1},
        "readers": [{"slots": ["E", "F"]}, {"slots": ["G"], "serial": "000000000002"}]})"),
                                      {});
    scenario.readers[0].flash.assign(100, 0x11); // the start of the chip; the rest is erased
    scenario.readers[0].msFlash.assign(MsFlashSize, 0x22);
    Machine machine(std::move(scenario));

    const auto& readers = machine.Readers();
    ASSERT_EQ(readers.size(), 2u);
    const auto& flash = readers[0].Flash();
    ASSERT_EQ(flash.size(), MainFlashSize);
    EXPECT_EQ(flash[99], 0x11);
    EXPECT_EQ(flash[100], 0xFF);
    EXPECT_EQ(readers[0].MsFlash(), std::vector<uint8_t>(MsFlashSize, 0x22));
    EXPECT_EQ(readers[1].Flash(), std::vector<uint8_t>(MainFlashSize, 0xFF));
    EXPECT_EQ(readers[1].MsFlash(), std::vector<uint8_t>(MsFlashSize, 0xFF));
    EXPECT_EQ(readers[1].Settings().serial, "000000000002");

    auto bit = [](char letter) { return 1u << (letter - 'A'); };
    EXPECT_EQ(machine.DriveMask(), bit('C') | bit('E') | bit('F') | bit('G'));
    auto g = machine.FindDrive('G');
    ASSERT_TRUE(g.has_value());
    EXPECT_EQ(g->reader, 1);
    EXPECT_EQ(g->slot, 0);
    EXPECT_FALSE(machine.FindDrive('H').has_value());
    EXPECT_EQ(machine.ReaderOnAspi(0, 2), &machine.Readers()[1]);
    EXPECT_EQ(machine.ReaderOnAspi(0, 3), nullptr);
}

} // namespace
} // namespace kestrel::emulator
