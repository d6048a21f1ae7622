/*
 * Checks the SHA-256 helper against known digests, then checks the emulated PC's trace. While an
 * output stream is set, each open, pass-through, sleep and close is written as one JSON object per
 * line, and its fields can be compared. A failed request is traced with ok false. Console lines
 * are handed unchanged to the installed sink.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "emulator/Emulator.h"
#include "platform/Sha256.h"
#include "tests/support/PassThroughRequests.h"
#include "tests/support/TraceLines.h"

namespace kestrel::emulator {
namespace {

using nlohmann::json;
using namespace kestrel::testing;

// Splits the captured trace text into one parsed JSON value per line, so tests can index the
// records in the order they were written.
std::vector<json> Lines(const std::string& text) { return kestrel::testing::JsonLines(text); }

TEST(Sha256, KnownDigests) {
    struct Case {
        std::string input;
        const char* digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    // A failing case streams its input size, which is the only way to tell the cases apart without
    // printing a million-byte input.
    for (const Case& c : cases)
        EXPECT_EQ(platform::Sha256Hex(reinterpret_cast<const uint8_t*>(c.input.data()), c.input.size()), c.digest)
            << c.input.size();
}

TEST(Trace, OneObjectPerRequestWithItsFields) {
    EmulatedPlatform pc(DemoScenario());
    std::ostringstream out;
    pc.SetTrace(&out);
    auto e = OpenDrive(pc, 'E');
    SendPassThrough(pc, e, EnterIspCdb(), true, 0);
    pc.Sleep(100);
    std::vector<uint8_t> image = {'a', 'b', 'c'};
    std::vector<uint8_t> data(image);
    // The three image bytes are padded with zeros to the full 512-byte data phase, so the traced
    // hash covers all 512 bytes sent and not only the image.
    data.resize(512, 0);
    SendPassThrough(pc, e, TransferCdb(0, 3, 1), false, 512, data, 30);
    pc.CloseHandle(e);
    // Q: is not one of the scenario's drives, so the open fails, yet it is still traced as the
    // sixth line with ok false.
    EXPECT_EQ(pc.CreateFile("\\\\.\\Q:", 0, 0, 0), platform::InvalidHandle);

    auto lines = Lines(out.str());
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], json::parse(R"({"via":"open","name":"\\\\.\\E:","ok":true})"));
    // This request is sent without a timeout argument, and the trace shows 2.
    EXPECT_EQ(lines[1], json::parse(R"({"via":"passthrough","drive":"E","cdb":"06bf00000800000000000000",
        "dir":"in","length":0,"timeout":2,"scsiStatus":0,"ok":true})"));
    EXPECT_EQ(lines[2], json::parse(R"({"via":"sleep","ms":100})"));
    EXPECT_EQ(lines[3]["cdb"], "06b100000300010000000000");
    EXPECT_EQ(lines[3]["dir"], "out");
    EXPECT_EQ(lines[3]["timeout"], 30);
    EXPECT_EQ(lines[3]["dataOutLength"], 512);
    // The trace keeps only the length and a hash of the outgoing data, and the test recomputes the
    // hash over the same padded buffer.
    EXPECT_EQ(lines[3]["dataOutSha256"], platform::Sha256Hex(data.data(), data.size()));
    EXPECT_EQ(lines[4], json::parse(R"({"via":"close","name":"\\\\.\\E:","ok":true})"));
    EXPECT_EQ(lines[5], json::parse(R"({"via":"open","name":"\\\\.\\Q:","ok":false})"));
    EXPECT_EQ(pc.Sleeps(), std::vector<uint32_t>{100});
    // Only the sleep moved the emulated clock: the two pass-through requests left it at the 100 ms
    // that was slept.
    EXPECT_EQ(pc.GetMachine().ClockMs(), 100u);
}

// The machine runs untraced far more often than traced: a line is built only while an output is set.
TEST(Trace, BuildsLinesOnlyWhileAnOutputIsSet) {
    Trace trace;
    std::ostringstream out;
    int built = 0;
    // Counts its own calls, so the test can prove the line is built only when it will be written;
    // the first built line therefore carries ms 1.
    auto line = [&]() -> TraceLine {
        ++built;
        return {{"via", "sleep"}, {"ms", built}};
    };
    EXPECT_FALSE(trace.Enabled());
    trace.Write(line);
    trace.SetOut(&out);
    EXPECT_TRUE(trace.Enabled());
    trace.Write(line);
    trace.SetOut(nullptr);
    trace.Write(line);
    EXPECT_EQ(built, 1);
    EXPECT_EQ(out.str(), "{\"via\":\"sleep\",\"ms\":1}\n");
}

TEST(Trace, FailedRequestIsTracedAsNotOk) {
    // The scenario makes the reader's Inquiry fail on its first call, so the only pass-through
    // request sent fails.
    json j = json::parse(R"({"readers": [{"slots": ["E"], "faults": {"fail": {"Inquiry": [1]}}}]})");
    EmulatedPlatform pc(ParseScenario(j, {}));
    std::ostringstream out;
    pc.SetTrace(&out);
    auto e = OpenDrive(pc, 'E');
    SendPassThrough(pc, e, InquiryCdb(), true, 36);
    auto lines = Lines(out.str());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1]["via"], "passthrough");
    EXPECT_EQ(lines[1]["ok"], false);
    // An incoming request carries no outgoing data, so no data-out fields appear even though the
    // request failed.
    EXPECT_FALSE(lines[1].contains("dataOutLength"));
    pc.CloseHandle(e);
}

TEST(Console, LinesGoToTheSink) {
    EmulatedPlatform pc(DemoScenario());
    std::string seen;
    pc.SetConsoleSink([&](std::string_view text) { seen += text; });
    pc.ConsoleLine("Loading DarIVA.Sys is Failed!\n");
    EXPECT_EQ(seen, "Loading DarIVA.Sys is Failed!\n");
}

} // namespace
} // namespace kestrel::emulator
