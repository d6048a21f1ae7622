#include <gtest/gtest.h>

#include "cli/ConsoleUi.h"
#include "cli/DeviceTableText.h"

namespace kestrel::cli {
namespace {

// Texts reach the JSON line byte for byte: line feeds escaped, blanks kept, and a byte above 0x7F
// (an erased device string reads 0xFF) as the character of the same code, never replaced.
TEST(JsonLine, EveryByteOfATextComesThrough) {
    struct Case {
        const char* name;
        nlohmann::ordered_json event;
        std::string line;
    };
    device::DeviceTable table;
    table.deviceCount = 1;
    table.records[0].stringSerial = {0xFF, 0xFF, 'A', 0xB5};
    const Case cases[] = {
        {"line feeds and blanks", {{"event", "report"}, {"text", "\nA  \nB "}},
         R"({"event":"report","text":"\nA  \nB "})"},
        {"high bytes", {{"event", "box"}, {"text", "\xB5\xFF\x80"}},
         "{\"event\":\"box\",\"text\":\"\xC2\xB5\xC3\xBF\xC2\x80\"}"},
        {"inside a list", {{"event", "deviceList"}, {"entries", {"1", "\xE9"}}},
         "{\"event\":\"deviceList\",\"entries\":[\"1\",\"\xC3\xA9\"]}"},
    };
    for (const auto& c : cases) EXPECT_EQ(JsonLine(c.event), c.line) << c.name;

    const std::string devices = JsonLine(DeviceTableJson(table));
    EXPECT_NE(devices.find("\"stringSerial\":\"\xC3\xBF\xC3\xBF" "A\xC2\xB5\""), std::string::npos) << devices;
    EXPECT_EQ(nlohmann::json::parse(devices)["records"][0]["stringSerial"], "\xC3\xBF\xC3\xBF" "A\xC2\xB5");
}

} // namespace
} // namespace kestrel::cli
