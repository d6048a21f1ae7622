/*
 * Checks TranslatePassThrough. It reads a pass-through header from a request area and, given the
 * input and output lengths, yields either a request or one marked not valid. A valid request gives
 * CDB, direction, data and sense placement, and timeout. Every command in the transport's table
 * must translate field for field, up to a 65536-byte data-out. Each malformed case starts from a
 * good Inquiry, spoils one field or length, and must be refused.
 */
#include <gtest/gtest.h>

#include "platform/WireLayouts.h"
#include "platform/linux/PassThroughRequest.h"
#include "tests/platform/LinuxHostFixtures.h"

namespace kestrel::platform {
namespace {

using testing::AreaCommand;
using testing::BuildRequestArea;
namespace H = PassThroughHeader;

constexpr uint32_t Data = RequestAreaLayout::DataOffset;

// Data-in commands hand over only the header as input. Data-out commands carry the data in the
// input as well as the output.
struct CommandCase {
    const char* name;
    AreaCommand command;
    uint32_t inLength;
    uint32_t outLength;
    DataDirection direction;
};
void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }


// The pass-through transport's commands with the buffer lengths it hands over for each.
const CommandCase Commands[] = {
    {"Inquiry", {{0x12, 0x00, 0x00, 0x00, 0x24}, true, 36, 2}, H::Size, Data + 36, DataDirection::In},
    {"InquiryLun1", {{0x12, 0x20, 0x00, 0x00, 0x24}, true, 36, 2}, H::Size, Data + 36, DataDirection::In},
    {"ReadDeviceInfo", {{0x06, 0x05, 0, 0, 0, 0, 0, 0, 0x80}, true, 528, 2}, H::Size, Data + 528, DataDirection::In},
    {"EnterIsp", {{0x06, 0xBF, 0x00, 0x00, 0x08}, true, 0, 2}, H::Size, Data, DataDirection::None},
    {"GetIspStatus", {{0x06, 0xB0, 0x00, 0x00, 0x08}, true, 8, 30}, H::Size, Data + 8, DataDirection::In},
    {"ProgramCode300", {{0x06, 0xB1, 0x00, 0x00, 0x2C, 0x01, 0x01}, false, 512, 30}, Data + 512, Data + 512,
     DataDirection::Out},
    {"VerifyCode300", {{0x06, 0xB2, 0x01, 0x00, 0x2C, 0x01, 0x01}, false, 512, 30}, Data + 512, Data + 512,
     DataDirection::Out},
    {"ProgramCode65535", {{0x06, 0xB1, 0x00, 0x00, 0xFF, 0xFF, 0x80}, false, 65536, 30}, Data + 65536,
     Data + 65536, DataDirection::Out},
};

class TranslateCommand : public ::testing::TestWithParam<CommandCase> {};

TEST_P(TranslateCommand, CarriesTheTransportsRequest) {
    const auto& c = GetParam();
    const auto area = BuildRequestArea(c.command);
    const auto request = TranslatePassThrough(area.data(), c.inLength, c.outLength);

    ASSERT_TRUE(request.valid);
    // The CDB length is taken from the header's CDB length field, which every built area sets to
    // 12, and not from how many command bytes there are.
    EXPECT_EQ(request.cdbLength, 12);
    std::array<uint8_t, 16> cdb{};
    // The expected CDB is the command's bytes padded with zeros to the 16-byte field.
    std::copy(c.command.cdb.begin(), c.command.cdb.end(), cdb.begin());
    EXPECT_EQ(request.cdb, cdb);
    EXPECT_EQ(request.direction, c.direction);
    EXPECT_EQ(request.dataLength, c.command.length);
    EXPECT_EQ(request.dataOffset, Data);
    EXPECT_EQ(request.timeoutSeconds, c.command.timeout);
    EXPECT_EQ(request.senseOffset, RequestAreaLayout::SenseOffset);
    EXPECT_EQ(request.senseLength, RequestAreaLayout::SenseLength);
}

INSTANTIATE_TEST_SUITE_P(NtPassThroughCommands, TranslateCommand, ::testing::ValuesIn(Commands),
                         [](const auto& instance) { return std::string(instance.param.name); });

struct MalformedCase {
    const char* name;
    // spoil edits the area or either length in place before translation.
    void (*spoil)(std::vector<uint8_t>& area, uint32_t& inLength, uint32_t& outLength);
};
void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.name; }


// Each starts from a well-formed Inquiry (in 44, out 116) or, where named, a 512-byte data out.
const MalformedCase Malformed[] = {
    {"InputShorterThanHeader", [](auto&, uint32_t& in, uint32_t&) { in = H::Size - 1; }},
    {"OutputShorterThanHeader", [](auto&, uint32_t&, uint32_t& out) { out = H::Size - 1; }},
    {"HeaderLengthOf64BitLayout", [](auto& a, uint32_t&, uint32_t&) { PutLe16(&a[H::Length], 56); }},
    {"NoCdb", [](auto& a, uint32_t&, uint32_t&) { a[H::CdbLength] = 0; }},
    {"CdbLongerThanItsField", [](auto& a, uint32_t&, uint32_t&) { a[H::CdbLength] = 17; }},
    {"DataInEndsPastOutput", [](auto&, uint32_t&, uint32_t& out) { out = Data + 35; }},
    {"DataInAtOffsetPastOutput", [](auto& a, uint32_t&, uint32_t&) { PutLe32(&a[H::DataBufferOffset], 200); }},
    {"DataOverlapsHeader", [](auto& a, uint32_t&, uint32_t&) { PutLe32(&a[H::DataBufferOffset], 40); }},
    {"DataOffsetWrapsAround",
     [](auto& a, uint32_t&, uint32_t&) { PutLe32(&a[H::DataBufferOffset], 0xFFFFFFF0u); }},
    {"DataLengthWrapsAround",
     [](auto& a, uint32_t&, uint32_t&) { PutLe32(&a[H::DataTransferLength], 0xFFFFFFF0u); }},
    {"DataOutEndsPastInput",
     [](auto& a, uint32_t& in, uint32_t& out) {
         // Turns the request into a 512-byte data-out while the input still holds only the header,
         // so the data to send is not in the input.
         a[H::DataIn] = 0;
         PutLe32(&a[H::DataTransferLength], 512);
         in = H::Size; // the header alone, as for a data-in command
         out = Data + 512;
     }},
    {"UnspecifiedDirectionWithData", [](auto& a, uint32_t&, uint32_t&) { a[H::DataIn] = 2; }},
    {"UnknownDirectionWithData", [](auto& a, uint32_t&, uint32_t&) { a[H::DataIn] = 9; }},
    {"UnknownDirectionWithoutData",
     [](auto& a, uint32_t&, uint32_t&) {
         // An unknown direction byte is refused even when no data moves.
         a[H::DataIn] = 9;
         PutLe32(&a[H::DataTransferLength], 0);
     }},
    {"SenseAreaPastOutput", [](auto& a, uint32_t&, uint32_t&) { PutLe32(&a[H::SenseInfoOffset], 100); }},
    {"SenseAreaOverlapsHeader", [](auto& a, uint32_t&, uint32_t&) { PutLe32(&a[H::SenseInfoOffset], 8); }},
};

class RefuseMalformed : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(RefuseMalformed, IsNotValid) {
    auto area = BuildRequestArea({{0x12, 0x00, 0x00, 0x00, 0x24}, true, 36, 2});
    // The well-formed start: header-only input and an output reaching 36 bytes past the data
    // offset.
    uint32_t in = H::Size;
    uint32_t out = Data + 36;
    GetParam().spoil(area, in, out);
    EXPECT_FALSE(TranslatePassThrough(area.data(), in, out).valid);
}

INSTANTIATE_TEST_SUITE_P(Headers, RefuseMalformed, ::testing::ValuesIn(Malformed),
                         [](const auto& instance) { return std::string(instance.param.name); });

TEST(TranslatePassThrough, IgnoresSenseOffsetWhenNoSenseIsAskedFor) {
    auto area = BuildRequestArea({{0x12, 0x00, 0x00, 0x00, 0x24}, true, 36, 2});
    // With sense length 0 the sense offset is never checked, so even an all-ones offset passes.
    area[H::SenseInfoLength] = 0;
    PutLe32(&area[H::SenseInfoOffset], 0xFFFFFFFFu);
    EXPECT_TRUE(TranslatePassThrough(area.data(), H::Size, Data + 36).valid);
}

TEST(TranslatePassThrough, ShorterCdbKeepsItsLength) {
    auto area = BuildRequestArea({{0x12, 0x00, 0x00, 0x00, 0x24}, true, 36, 2});
    // A 6-byte CDB keeps its own length and is not widened to the field.
    area[H::CdbLength] = 6;
    const auto request = TranslatePassThrough(area.data(), H::Size, Data + 36);
    ASSERT_TRUE(request.valid);
    EXPECT_EQ(request.cdbLength, 6);
}

// A null area is refused whatever lengths come with it.
TEST(TranslatePassThrough, NullBufferIsNotValid) { EXPECT_FALSE(TranslatePassThrough(nullptr, 100, 100).valid); }

} // namespace
} // namespace kestrel::platform
