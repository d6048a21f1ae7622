/*
 * Checks what the Linux platform offers in place of the Windows services the tool calls. It
 * reports the Linux family and passes console text through unchanged. It has no registry and no
 * ASPI library, and each such call fails without touching the caller's buffer or calling back. Two
 * tests run the real SG_IO executor against nodes that are not SCSI generic devices. They expect
 * the pass-through to come back as not carried out.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "platform/WireLayouts.h"
#include "platform/linux/LinuxPlatform.h"
#include "platform/linux/SgPtExecutor.h"
#include "tests/platform/LinuxHostFixtures.h"
#include "tests/support/TempDir.h"

namespace kestrel::platform {
namespace {

using testing::AreaCommand;
using testing::BuildRequestArea;
using testing::FakeHost;

LinuxHostPaths PathsOf(const FakeHost& host) { return {host.SysRoot(), host.DevRoot()}; }

TEST(LinuxHost, IsItsOwnOsClass) {
    FakeHost host;
    LinuxPlatform platform(PathsOf(host));
    EXPECT_EQ(platform.GetVersion().family, OsFamily::Linux);
}

TEST(LinuxHost, ConsoleLinesGoToTheSinkAsGiven) {
    FakeHost host;
    LinuxPlatform platform(PathsOf(host));
    std::string seen;
    platform.SetConsoleSink([&](std::string_view text) { seen += text; });
    platform.ConsoleLine("Loading DarIVA.Sys is Failed!\n");
    EXPECT_EQ(seen, "Loading DarIVA.Sys is Failed!\n");
}

TEST(LinuxHost, HasNoRegistry) {
    FakeHost host;
    LinuxPlatform platform(PathsOf(host));
    EXPECT_EQ(platform.RegOpenKey("Enum\\SCSI\\x"), InvalidHandle);
    uint8_t value[5] = {0x11, 0x11, 0x11, 0x11, 0x11};
    uint32_t size = sizeof value;
    // The buffer is prefilled with 0x11 so the test can see that the failed query wrote nothing
    // into it.
    EXPECT_FALSE(platform.RegQueryValue(InvalidHandle, "CurrentDriveLetterAssignment", value, &size));
    EXPECT_EQ(value[0], 0x11);
    platform.RegCloseKey(InvalidHandle);
}

TEST(LinuxHost, HasNoAspiLibrary) {
    FakeHost host;
    LinuxPlatform platform(PathsOf(host));
    EXPECT_EQ(platform.LoadLibrary("WNASPI32"), InvalidHandle);
    EXPECT_FALSE(platform.HasProcedure(InvalidHandle, "SendASPI32Command"));
    EXPECT_EQ(platform.GetAspi32SupportInfo() & 0xFF, 0u);

    bool completed = false;
    auto request = std::make_unique<AspiRequest>();
    request->srb.assign(AspiSrb::Size, 0);
    request->postProc = [&](std::unique_ptr<AspiRequest>) { completed = true; };
    // The call must not report the request as pending, and the completion callback must not have
    // run by the time the call returns.
    EXPECT_NE(platform.SendAspi32Command(std::move(request)), AspiSrb::StatusPending);
    EXPECT_FALSE(completed);
}

// The real executor on something that is not a SCSI generic node: the OS refuses SG_IO, and that
// must come back as "not carried out", never as a good status.
TEST(SgPtExecutor, NonGenericNodeIsNotCarriedOut) {
    testing::TempDir dir;
    const auto path = dir.Write("not-a-device", "plain file");
    const int fd = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    const auto area = BuildRequestArea({{0x12, 0x00, 0x00, 0x00, 0x24}, true, 36, 2});
    // A well-formed data-in request: header-only input and room for 36 bytes after the data
    // offset. Any failure below therefore comes from the executor itself.
    const auto request = TranslatePassThrough(area.data(), PassThroughHeader::Size, RequestAreaLayout::DataOffset + 36);
    ASSERT_TRUE(request.valid);
    std::vector<uint8_t> data(36, 0);

    SgPtExecutor executor;
    EXPECT_FALSE(executor.Execute(fd, request, data).carriedOut);
    // An invalid descriptor must fail the same way as the plain file.
    EXPECT_FALSE(executor.Execute(-1, request, data).carriedOut);
    ::close(fd);
}

TEST(SgPtExecutor, DriveOnAFakeHostFailsThePassThrough) {
    FakeHost host;
    host.AddDisk("sda", "sg0");
    // No executor is passed in, so SG_IO goes to the fake host's node, which is not a generic
    // device.
    LinuxPlatform platform(PathsOf(host)); // the real executor
    const Handle drive = platform.CreateFile("\\\\.\\C:", GenericRead | GenericWrite, 0, 0);
    ASSERT_NE(drive, InvalidHandle);
    auto area = BuildRequestArea({{0x06, 0xB0, 0x00, 0x00, 0x08}, true, 8, 30});
    // 0x55 marks the status byte so the test can check that a pass-through not carried out writes
    // no status back.
    area[PassThroughHeader::ScsiStatus] = 0x55;
    EXPECT_FALSE(platform.DeviceIoControl(drive, RequestCode::ScsiPassThrough, area.data(), PassThroughHeader::Size,
                                          area.data(), RequestAreaLayout::DataOffset + 8, nullptr));
    EXPECT_EQ(area[PassThroughHeader::ScsiStatus], 0x55);
    platform.CloseHandle(drive);
}

} // namespace
} // namespace kestrel::platform
