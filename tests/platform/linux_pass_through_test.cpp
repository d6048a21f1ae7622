/*
 * Sends DeviceIoControl pass-through requests through the Linux platform to a recording executor
 * and checks what crosses in each direction. The fixture opens D:, which maps to sdb and its node
 * sg1. Send passes one area as both input and output. The executor's recorded calls show the node,
 * access mode, direction, data span and bytes handed over. Its scripted answer decides the status,
 * sense and data written back. Malformed headers, other request codes and bad handles must stop
 * before the executor is called.
 */
#include <gtest/gtest.h>

#include <fcntl.h>

#include "platform/WireLayouts.h"
#include "platform/linux/LinuxPlatform.h"
#include "tests/platform/LinuxHostFixtures.h"

namespace kestrel::platform {
namespace {

using testing::AreaCommand;
using testing::BuildRequestArea;
using testing::FakeHost;
using testing::RecordingExecutor;
namespace H = PassThroughHeader;

// Where the data area starts in the request area; output lengths below are this plus the transfer
// size.
constexpr uint32_t Data = RequestAreaLayout::DataOffset;

// A host with one reader slot as sdb (drive D:, generic node sg1) and the pass-through request
// area as the transport keeps it.
class LinuxPassThrough : public ::testing::Test {
protected:
    LinuxPassThrough() {
        host.AddDisk("sda", "sg0");
        host.AddDisk("sdb", "sg1");
        auto owned = std::make_unique<RecordingExecutor>();
        executor = owned.get();
        platform = std::make_unique<LinuxPlatform>(LinuxHostPaths{host.SysRoot(), host.DevRoot()}, std::move(owned));
        drive = platform->CreateFile("\\\\.\\D:", GenericRead | GenericWrite, ShareRead | ShareWrite, 0);
    }

    // inLength and outLength bound how much of the one shared buffer the platform may read and
    // write.
    bool Send(std::vector<uint8_t>& area, uint32_t inLength, uint32_t outLength, uint32_t* returned = nullptr) {
        return platform->DeviceIoControl(drive, RequestCode::ScsiPassThrough, area.data(), inLength, area.data(),
                                         outLength, returned);
    }

    FakeHost host;
    RecordingExecutor* executor = nullptr;
    std::unique_ptr<LinuxPlatform> platform;
    Handle drive = InvalidHandle;
};

TEST_F(LinuxPassThrough, DataInLandsInTheDataAreaAndNoFurther) {
    auto area = BuildRequestArea({{0x06, 0x05, 0, 0, 0, 0, 0, 0, 0x80}, true, 528, 2});
    uint32_t returned = 0;
    ASSERT_NE(drive, InvalidHandle);
    // The output length ends exactly at the 528th data byte. The byte after it must stay zero, and
    // the sense area stays empty since the default answer carries no sense.
    ASSERT_TRUE(Send(area, H::Size, Data + 528, &returned));

    ASSERT_EQ(executor->calls.size(), 1u);
    const auto& call = executor->calls[0];
    EXPECT_EQ(call.nodeContent, "sg1");
    EXPECT_EQ(call.accessMode, O_RDWR);
    EXPECT_EQ(call.request.direction, DataDirection::In);
    EXPECT_EQ(call.dataSpanSize, 528u);
    // The recording executor fills the data span with 0xA7. The first and last bytes show the
    // whole span came back, and the next byte shows nothing spilled past it.
    EXPECT_EQ(area[Data], 0xA7);
    EXPECT_EQ(area[Data + 527], 0xA7);
    EXPECT_EQ(area[Data + 528], 0x00);
    EXPECT_EQ(area[RequestAreaLayout::SenseOffset], 0x00);
    EXPECT_EQ(returned, Data + 528);
}

TEST_F(LinuxPassThrough, DataOutHandsOverExactlyTheTransferBytes) {
    // A 300-byte image staged in the cleared area, sent as one 512-byte block.
    auto area = BuildRequestArea({{0x06, 0xB2, 0x01, 0x00, 0x2C, 0x01, 0x01}, false, 512, 30});
    for (uint32_t i = 0; i < 300; ++i) area[Data + i] = static_cast<uint8_t>(i * 7 + 1);
    // This marker lies past the 512 bytes and must not be among the bytes the executor sees.
    area[Data + 512] = 0xEE; // beyond the transfer
    const std::vector<uint8_t> expected(area.begin() + Data, area.begin() + Data + 512);

    ASSERT_TRUE(Send(area, Data + 512, Data + 512));
    ASSERT_EQ(executor->calls.size(), 1u);
    const auto& call = executor->calls[0];
    EXPECT_EQ(call.request.direction, DataDirection::Out);
    EXPECT_EQ(call.request.timeoutSeconds, 30u);
    EXPECT_EQ(call.dataSeen, expected);
    // 512 - 300 = 212 bytes after the image are the cleared remainder of the block.
    EXPECT_EQ(std::count(call.dataSeen.begin() + 300, call.dataSeen.end(), 0), 212);
}

TEST_F(LinuxPassThrough, CommandWithoutDataGetsNoDataSpan) {
    auto area = BuildRequestArea({{0x06, 0xBF, 0x00, 0x00, 0x08}, true, 0, 2});
    ASSERT_TRUE(Send(area, H::Size, Data));
    ASSERT_EQ(executor->calls.size(), 1u);
    EXPECT_EQ(executor->calls[0].request.direction, DataDirection::None);
    EXPECT_EQ(executor->calls[0].dataSpanSize, 0u);
    EXPECT_EQ(executor->calls[0].request.timeoutSeconds, 2u);
}

struct StatusCase {
    const char* name;
    ScsiOutcome outcome;
    bool result;
    uint8_t scsiStatusAfter; // 0x55 = left as it was
};
void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }


// Every outcome the executor carried out makes the call succeed and writes its status into the
// header, even when that status is an error. Only an outcome not carried out fails, and it leaves
// the 0x55 marker in place.
const StatusCase StatusCases[] = {
    {"Good", {true, 0x00, 0, {}}, true, 0x00},
    {"CheckConditionStillCarriedOut", {true, 0x02, 0, {0x70, 0, 0x05}}, true, 0x02},
    {"Busy", {true, 0x08, 0, {}}, true, 0x08},
    {"NotDelivered", {false, 0x00, 0, {}}, false, 0x55},
};

class StatusWriteBack : public LinuxPassThrough, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(StatusWriteBack, ScsiStatusGoesIntoTheHeader) {
    const auto& c = GetParam();
    executor->answer = c.outcome;
    auto area = BuildRequestArea({{0x06, 0xB0, 0x00, 0x00, 0x08}, true, 8, 30});
    area[H::ScsiStatus] = 0x55;
    EXPECT_EQ(Send(area, H::Size, Data + 8), c.result);
    EXPECT_EQ(area[H::ScsiStatus], c.scsiStatusAfter);
}

INSTANTIATE_TEST_SUITE_P(Outcomes, StatusWriteBack, ::testing::ValuesIn(StatusCases),
                         [](const auto& instance) { return std::string(instance.param.name); });

TEST_F(LinuxPassThrough, SenseIsCopiedNoFurtherThanTheSenseArea) {
    // The executor offers 32 sense bytes. Only the first 24 may land, so byte 24 of the sense area
    // stays zero.
    executor->answer = {true, 0x02, 0, std::vector<uint8_t>(32, 0x71)};
    auto area = BuildRequestArea({{0x06, 0xB0, 0x00, 0x00, 0x08}, true, 8, 30});
    ASSERT_TRUE(Send(area, H::Size, Data + 8));
    EXPECT_EQ(area[RequestAreaLayout::SenseOffset], 0x71);
    EXPECT_EQ(area[RequestAreaLayout::SenseOffset + 23], 0x71);
    EXPECT_EQ(area[RequestAreaLayout::SenseOffset + 24], 0x00);
}

TEST_F(LinuxPassThrough, SeparateOutputBufferGetsHeaderStatusAndData) {
    // The input holds the header only, and the output is a separate buffer. The header must reach
    // the output along with the 36 data bytes.
    const auto in = BuildRequestArea({{0x12, 0x00, 0x00, 0x00, 0x24}, true, 36, 2}, H::Size);
    std::vector<uint8_t> out(Data + 36, 0);
    executor->answer = {true, 0x00, 0, {}};
    ASSERT_TRUE(platform->DeviceIoControl(drive, RequestCode::ScsiPassThrough, in.data(), H::Size, out.data(),
                                          static_cast<uint32_t>(out.size()), nullptr));
    EXPECT_TRUE(std::equal(in.begin(), in.begin() + H::Size, out.begin()));
    EXPECT_EQ(out[Data], 0xA7);
    EXPECT_EQ(out[Data + 35], 0xA7);
}

TEST_F(LinuxPassThrough, MalformedHeaderNeverReachesTheDevice) {
    auto area = BuildRequestArea({{0x06, 0xB1, 0x00, 0x00, 0x2C, 0x01, 0x01}, false, 512, 30});
    const auto before = area;
    // The header says 512 bytes out, but only the header is handed over.
    EXPECT_FALSE(Send(area, H::Size, Data + 512));
    EXPECT_TRUE(executor->calls.empty());
    // A refused request must leave the area byte for byte as it was.
    EXPECT_EQ(area, before);
}

TEST_F(LinuxPassThrough, OnlyThePassThroughRequestIsKnown) {
    // Request codes of the other transports are refused on a drive handle, and none of them
    // reaches the executor.
    for (uint32_t code : {RequestCode::SelfDriverEnterIsp, RequestCode::SelfDriverGetStatus,
                          RequestCode::SelfDriverTransfer, RequestCode::PortDriver, RequestCode::PortDriver20}) {
        auto area = BuildRequestArea({{0x06, 0xBF, 0x00, 0x00, 0x08}, true, 0, 2});
        EXPECT_FALSE(platform->DeviceIoControl(drive, code, area.data(), H::Size, area.data(), Data, nullptr)) << code;
    }
    EXPECT_TRUE(executor->calls.empty());
}

TEST_F(LinuxPassThrough, UnknownOrClosedHandleFails) {
    auto area = BuildRequestArea({{0x06, 0xBF, 0x00, 0x00, 0x08}, true, 0, 2});
    EXPECT_FALSE(platform->DeviceIoControl(InvalidHandle, RequestCode::ScsiPassThrough, area.data(), H::Size,
                                           area.data(), Data, nullptr));
    // drive + 100 stands for a handle never issued. After CloseHandle, the drive's own handle must
    // fail the same way.
    EXPECT_FALSE(platform->DeviceIoControl(drive + 100, RequestCode::ScsiPassThrough, area.data(), H::Size,
                                           area.data(), Data, nullptr));
    platform->CloseHandle(drive);
    EXPECT_FALSE(Send(area, H::Size, Data));
    EXPECT_TRUE(executor->calls.empty());
}

} // namespace
} // namespace kestrel::platform
