/*
 * Checks how the Linux platform turns SCSI disks in a fake sysfs and /dev into drive letters.
 * Letters run from C, with disks that have a readable SCSI address first in address order and the
 * rest after them in the kernel's naming order. CreateFile on a drive name then opens that disk's
 * SCSI generic node. The DriveLetters fixture builds the platform only on first use, after a test
 * has laid out its disks. NodeBehind reads the recording executor's last call to tell which node a
 * letter reached.
 */
#include <gtest/gtest.h>

#include "platform/WireLayouts.h"
#include "platform/linux/LinuxPlatform.h"
#include "platform/linux/ScsiDisks.h"
#include "tests/platform/LinuxHostFixtures.h"

namespace kestrel::platform {
namespace {

using testing::AreaCommand;
using testing::BuildRequestArea;
using testing::FakeHost;
using testing::RecordingExecutor;

// The suffix is a bijective base 26 number. Index 26 gives n = 27, whose last letter is (27 - 1) %
// 26 = 0, 'a'; then n = 26 / 26 = 1 gives another 'a', so "sdaa". Index 25 gives n = 26, letter
// 'z', and then n = 0 ends the loop.
std::string DiskName(int index) {
    // The kernel's naming: 0 -> sda, 25 -> sdz, 26 -> sdaa.
    std::string suffix;
    for (int n = index + 1; n > 0; n = (n - 1) / 26) suffix.insert(suffix.begin(), static_cast<char>('a' + (n - 1) % 26));
    return "sd" + suffix;
}

// Builds the device-namespace drive name, so 'C' becomes \\.\C: once the escapes in the literal
// are read.
std::string DriveName(char letter) { return std::string("\\\\.\\") + letter + ":"; }

class DriveLetters : public ::testing::Test {
protected:
    // The platform is built on the first call, not in the constructor, so the disks a test adds
    // are in place before it looks. The executor pointer is taken before ownership of the executor
    // moves into the platform.
    LinuxPlatform& Platform() {
        if (!platform) {
            auto owned = std::make_unique<RecordingExecutor>();
            executor = owned.get();
            platform = std::make_unique<LinuxPlatform>(LinuxHostPaths{host.SysRoot(), host.DevRoot()}, std::move(owned));
        }
        return *platform;
    }

    // The generic node a drive letter opens ("" when the open fails).
    std::string NodeBehind(char letter) {
        const Handle handle = Platform().CreateFile(DriveName(letter), GenericRead | GenericWrite, 0, 0);
        if (handle == InvalidHandle) return "";
        // The command carries no data: only the header goes in, and the output reaches just the
        // start of the data area.
        auto area = BuildRequestArea({{0x06, 0xBF, 0x00, 0x00, 0x08}, true, 0, 2});
        const bool sent = platform->DeviceIoControl(handle, RequestCode::ScsiPassThrough, area.data(),
                                                    PassThroughHeader::Size, area.data(), RequestAreaLayout::DataOffset,
                                                    nullptr);
        platform->CloseHandle(handle);
        // "not sent" keeps a refused send apart from a failed open. Otherwise the executor's last
        // call names the node the handle opened.
        return sent ? executor->calls.back().nodeContent : "not sent";
    }

    FakeHost host;
    RecordingExecutor* executor = nullptr;
    std::unique_ptr<LinuxPlatform> platform;
};

// The 705 names cover one-, two- and three-letter suffixes, with names[702] the first three-letter
// one. Every pair of neighbours must compare strictly in order both ways. Plain string order would
// fail this, since it puts "sdaa" before "sdb".
TEST(KernelDiskOrder, FollowsTheKernelsNaming) {
    std::vector<std::string> names;
    for (int i = 0; i < 26 * 27 + 3; ++i) names.push_back(DiskName(i));
    ASSERT_EQ(names[26], "sdaa");
    ASSERT_EQ(names[26 * 27], "sdaaa");
    for (size_t i = 1; i < names.size(); ++i) {
        EXPECT_TRUE(KernelDiskOrder(names[i - 1], names[i])) << names[i - 1] << " " << names[i];
        EXPECT_FALSE(KernelDiskOrder(names[i], names[i - 1])) << names[i] << " " << names[i - 1];
    }
}

TEST_F(DriveLetters, DisksGetLettersFromCInKernelOrder) {
    // Created out of order, and with generic numbers that do not follow the disk names.
    host.AddDisk("sdaa", "sg5");
    host.AddDisk("sdc", "sg2");
    host.AddDisk("sda", "sg0");
    host.AddDisk("sdz", "sg9");
    host.AddDisk("sdb", "sg7");
    const auto disks = EnumerateScsiDisks(host.SysRoot());

    std::vector<std::pair<char, std::string>> got;
    for (const auto& d : disks) got.emplace_back(d.letter, d.blockName + "/" + d.genericName);
    const std::vector<std::pair<char, std::string>> expected = {
        {'C', "sda/sg0"}, {'D', "sdb/sg7"}, {'E', "sdc/sg2"}, {'F', "sdz/sg9"}, {'G', "sdaa/sg5"}};
    EXPECT_EQ(got, expected);
    // Bits 2 to 6 are set, one bit each for C through G.
    EXPECT_EQ(Platform().GetLogicalDrives(), 0b1111100u);
    // D goes with sdb, whose generic node is sg7, so the node follows the disk and not the order
    // of the generic numbers.
    EXPECT_EQ(NodeBehind('D'), "sg7");
    EXPECT_EQ(NodeBehind('G'), "sg5");
}

// Two readers of two slots each plugged in at once: the kernel named their logical units as they came
// up, out of order. The letters follow the SCSI addresses, so each reader's slots stand together in
// LUN order whatever the names; a disk without a readable address comes last.
TEST_F(DriveLetters, LettersFollowTheScsiAddressNotTheKernelsNames) {
    host.AddDiskAt("sdb", "sg1", "0:0:0:0"); // the host's own disk
    host.AddDiskAt("sde", "sg4", "3:0:0:1");
    host.AddDiskAt("sdc", "sg2", "4:0:0:0");
    host.AddDiskAt("sdd", "sg3", "3:0:0:0");
    host.AddDiskAt("sdf", "sg5", "4:0:0:1");
    host.AddDisk("sda", "sg0");
    std::vector<std::string> order;
    for (const auto& d : EnumerateScsiDisks(host.SysRoot())) order.push_back(std::string(1, d.letter) + "=" + d.blockName);
    // Disks with an address sort by it: 0:0:0:0, then 3:0:0:0 and 3:0:0:1, then 4:0:0:0 and
    // 4:0:0:1. sda has no address and comes last despite having the lowest name.
    EXPECT_EQ(order, (std::vector<std::string>{"C=sdb", "D=sdd", "E=sde", "F=sdc", "G=sdf", "H=sda"}));
    EXPECT_EQ(NodeBehind('D'), "sg3");
    EXPECT_EQ(NodeBehind('E'), "sg4");
    EXPECT_EQ(ScsiAddressOf(host.SysRoot(), "sde"), (std::array<unsigned, 4>{3, 0, 0, 1}));
    EXPECT_EQ(ScsiAddressOf(host.SysRoot(), "sda"), std::nullopt);
}

TEST_F(DriveLetters, OtherBlockDevicesGetNoLetter) {
    // None of these is "sd" followed by lowercase letters only. The bare "sd", the uppercase
    // suffix and the partition are passed over like the other device kinds, so only sdb takes a
    // letter.
    for (const char* name : {"loop0", "nvme0n1", "sr0", "mmcblk0", "dm-0", "sd", "sdA", "sda1", "vda"})
        host.AddBlockEntry(name);
    host.AddDisk("sdb", "sg1");
    // 1u << 2 is C alone.
    EXPECT_EQ(Platform().GetLogicalDrives(), 1u << 2);
    EXPECT_EQ(NodeBehind('C'), "sg1");
}

TEST_F(DriveLetters, DiskWithoutGenericNodeKeepsItsLetterButDoesNotOpen) {
    host.AddDisk("sda", "sg0");
    // The empty generic name leaves sdb without a node. It still takes D, so E stays with sdc, and
    // 0b11100 covers C, D and E.
    host.AddDisk("sdb", "");
    host.AddDisk("sdc", "sg2");
    EXPECT_EQ(Platform().GetLogicalDrives(), 0b11100u);
    EXPECT_EQ(NodeBehind('D'), "");
    EXPECT_EQ(NodeBehind('E'), "sg2");
}

TEST_F(DriveLetters, OnlyTwentyFourDisksGetLetters) {
    // There are 26 disks, sda to sdz, but only 24 letters from C to Z. So sdy and sdz get none,
    // and Z lands on sdx, the 24th disk, with node sg23. 0x03FFFFFC sets bits 2 through 25.
    for (int i = 0; i < 26; ++i) host.AddDisk(DiskName(i), "sg" + std::to_string(i));
    EXPECT_EQ(Platform().GetLogicalDrives(), 0x03FFFFFCu);
    EXPECT_EQ(EnumerateScsiDisks(host.SysRoot()).size(), 24u);
    EXPECT_EQ(NodeBehind('Z'), "sg23");
}

TEST_F(DriveLetters, HostWithoutBlockDevicesHasNoDrives) {
    // With the sysfs block directory gone, enumeration yields no disks rather than an error.
    std::filesystem::remove_all(host.SysRoot() / "block");
    EXPECT_EQ(Platform().GetLogicalDrives(), 0u);
    EXPECT_EQ(NodeBehind('C'), "");
}

TEST_F(DriveLetters, OpenBeforeAnyEnumerationFindsTheDisk) {
    host.AddDisk("sda", "sg0");
    // CreateFile resolves the letter on its own even though GetLogicalDrives was never called.
    EXPECT_EQ(NodeBehind('C'), "sg0");
}

TEST_F(DriveLetters, LetterOfARemovedDiskDoesNotSlideOntoTheNextOne) {
    host.AddDisk("sda", "sg0");
    host.AddDisk("sdb", "sg1");
    host.AddDisk("sdc", "sg2");
    // The letters handed out here stay bound to these disks. Later opens go by this enumeration,
    // not by whichever disks are present now.
    Platform().GetLogicalDrives();
    host.RemoveDisk("sdb");
    EXPECT_EQ(NodeBehind('D'), "");
    EXPECT_EQ(NodeBehind('E'), "sg2");

    // Another device takes the name sdb: still not the disk that had D:.
    host.AddDisk("sdb", "sg3");
    EXPECT_EQ(NodeBehind('D'), "");

    // A new enumeration hands the letters out afresh.
    Platform().GetLogicalDrives();
    EXPECT_EQ(NodeBehind('D'), "sg3");
}

TEST_F(DriveLetters, MissingDeviceNodeFailsTheOpen) {
    host.AddDisk("sda", "sg0");
    // The sysfs entry still names sg0, but the node file is gone, so the open has to fail.
    std::filesystem::remove(host.DevRoot() / "sg0");
    EXPECT_EQ(NodeBehind('C'), "");
}

TEST_F(DriveLetters, OnlyDriveNamesOpen) {
    host.AddDisk("sda", "sg0");
    host.AddDisk("sdb", "sg1");
    for (const char* name : {"\\\\.\\DARIVA", "\\\\.\\QM20DISK.PDR", "\\\\.\\VA_DOVE.PDR", "\\\\.\\A:", "\\\\.\\B:",
                             "\\\\.\\E:", "\\\\.\\C", "C:", "\\\\.\\C:\\", "\\\\.\\CC:", "\\\\?\\C:", "/dev/sg0", ""}) {
        EXPECT_EQ(Platform().CreateFile(name, GenericRead | GenericWrite, 0, 0), InvalidHandle) << name;
    }
    EXPECT_EQ(NodeBehind('c'), "sg0"); // drive names are not case-sensitive
}

TEST_F(DriveLetters, EachOpenIsItsOwnHandle) {
    host.AddDisk("sda", "sg0");
    const Handle first = Platform().CreateFile(DriveName('C'), GenericRead | GenericWrite, 0, 0);
    const Handle second = Platform().CreateFile(DriveName('C'), GenericRead | GenericWrite, 0, 0);
    ASSERT_NE(first, InvalidHandle);
    ASSERT_NE(second, InvalidHandle);
    // Two opens of one drive give distinct handles. Closing the first, even twice, must leave the
    // second usable for a pass-through.
    EXPECT_NE(first, second);
    Platform().CloseHandle(first);
    Platform().CloseHandle(first); // a second close of the same handle does nothing
    auto area = BuildRequestArea({{0x06, 0xBF, 0x00, 0x00, 0x08}, true, 0, 2});
    EXPECT_TRUE(Platform().DeviceIoControl(second, RequestCode::ScsiPassThrough, area.data(), PassThroughHeader::Size,
                                           area.data(), RequestAreaLayout::DataOffset, nullptr));
    Platform().CloseHandle(second);
}

} // namespace
} // namespace kestrel::platform
