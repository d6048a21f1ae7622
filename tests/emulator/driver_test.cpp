/*
 * Tests the emulated platform's driver layer. This covers which device names open, the self-driver
 * packet requests, port-driver function calls addressed per controller, USB 2.0 CDB packets,
 * Windows 9x registry keys, and the ASPI library's queued completions. It also checks that refused
 * requests and data-out phases appear in the trace. Helpers build each packet the way the
 * transports lay it out. Trace checks parse the trace output one JSON object per line and filter
 * on the via field.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <sstream>
#include <thread>

#include "emulator/Emulator.h"
#include "platform/Sha256.h"
#include "platform/WireLayouts.h"
#include "tests/support/TraceLines.h"

namespace kestrel::emulator {
namespace {

using nlohmann::json;
namespace Code = platform::RequestCode;
// Port-driver functions 31, 1 and 32 take this value as their parameter. Function 31 fails when
// another value is given.
constexpr uint32_t Signature = 0x6B2E1D94;

// A share mode of 0 asks for exclusive access, so a second open of the same driver fails while the
// first is held.
platform::Handle OpenDriver(platform::Platform& pc, const char* name, uint32_t share = 0) {
    return pc.CreateFile(std::string("\\\\.\\") + name, platform::GenericRead | platform::GenericWrite, share, 0);
}

// Driver names match regardless of case: "qm20disk" opens QM20DISK.PDR, and a busy "dariva.sys"
// blocks DARIVA. Names without a listed driver, and the empty name, fail. Only the two successful
// opens count as handles.
TEST(Drivers, DeviceNamesOpenOnlyWhenTheDriverIsInstalled) {
    EmulatedPlatform pc(ParseScenario(json::parse(R"({"drivers": ["DARIVA.SYS", "QM20DISK.PDR"]})"), {}));
    auto dariva = OpenDriver(pc, "DARIVA");
    EXPECT_NE(dariva, platform::InvalidHandle);
    EXPECT_EQ(OpenDriver(pc, "DARIVA"), platform::InvalidHandle) << "opened without sharing";
    EXPECT_NE(OpenDriver(pc, "qm20disk"), platform::InvalidHandle);
    EXPECT_EQ(OpenDriver(pc, "QMDKPDRV"), platform::InvalidHandle);
    EXPECT_EQ(OpenDriver(pc, ""), platform::InvalidHandle);
    EXPECT_EQ(pc.OpenHandleCount(), 2);
    pc.CloseHandle(dariva);
    EXPECT_NE(OpenDriver(pc, "DARIVA"), platform::InvalidHandle);

    // Linux hosts open no driver and load no ASPI library.
    EmulatedPlatform linuxHost(ParseScenario(json::parse(R"({"os": "linux"})"), {}));
    EXPECT_EQ(OpenDriver(linuxHost, "DARIVA"), platform::InvalidHandle);

    // A driver another program holds open cannot be opened at all, even for sharing.
    EmulatedPlatform busy(ParseScenario(json::parse(R"({"busyDrivers": ["dariva.sys"]})"), {}));
    EXPECT_EQ(busy.CreateFile("\\\\.\\DARIVA", 0, platform::ShareRead | platform::ShareWrite, 0),
              platform::InvalidHandle);
    // Without a drivers key the scenario's default set applies, and QMDKPDRV opens from it.
    EXPECT_NE(OpenDriver(busy, "QMDKPDRV"), platform::InvalidHandle);
    EXPECT_EQ(linuxHost.LoadLibrary("WNASPI32"), platform::InvalidHandle);
}

// The self driver's packet: code, data length, mode, result address, data.
std::vector<uint8_t> SelfPacket(uint32_t code, uint32_t mode = 0, const std::vector<uint8_t>& image = {}) {
    namespace P = platform::SelfDriverPacket;
    // The packet has a fixed size. Its code field must equal the request code passed to
    // DeviceIoControl, or the request is refused, as the mismatched case below shows.
    std::vector<uint8_t> packet(P::Size, 0);
    platform::PutLe32(&packet[P::Code], code);
    platform::PutLe32(&packet[P::DataLength], uint32_t(image.size()));
    platform::PutLe32(&packet[P::Mode], mode);
    std::copy(image.begin(), image.end(), packet.begin() + P::Data);
    return packet;
}

TEST(Drivers, SelfDriverCarriesTheIspCommands) {
    EmulatedPlatform pc(DemoScenario());
    auto h = OpenDriver(pc, "DARIVA");
    uint8_t result = 0;
    auto send = [&](uint32_t code, uint32_t mode = 0, const std::vector<uint8_t>& image = {}) {
        auto packet = SelfPacket(code, mode, image);
        // Status requests return one result byte. A transfer returns nothing, so its output length
        // is 0.
        return pc.DeviceIoControl(h, code, packet.data(), uint32_t(packet.size()), &result,
                                  code == Code::SelfDriverTransfer ? 0 : 1, nullptr);
    };
    std::vector<uint8_t> image(300, 0x5E);
    // A transfer before EnterIsp fails, because only the loader accepts images.
    EXPECT_FALSE(send(Code::SelfDriverTransfer, 0, image)) << "no loader yet";
    EXPECT_TRUE(send(Code::SelfDriverEnterIsp));
    ASSERT_TRUE(send(Code::SelfDriverGetStatus));
    EXPECT_EQ(result, LoaderRunning);
    EXPECT_TRUE(send(Code::SelfDriverTransfer, 0, image));
    ASSERT_TRUE(send(Code::SelfDriverGetStatus));
    EXPECT_EQ(result, Programmed);
    EXPECT_TRUE(send(Code::SelfDriverTransfer, 1, image));
    ASSERT_TRUE(send(Code::SelfDriverGetStatus));
    EXPECT_EQ(result, ImageMatches);
    // The 300-byte write lands in the first reader's main flash, so its last byte, index 299,
    // holds the image value.
    EXPECT_EQ(pc.GetMachine().Readers()[0].Flash()[299], 0x5E);

    auto mismatched = SelfPacket(Code::SelfDriverEnterIsp);
    EXPECT_FALSE(pc.DeviceIoControl(h, Code::SelfDriverGetStatus, mismatched.data(), uint32_t(mismatched.size()),
                                    &result, 1, nullptr))
        << "the packet names another request";
    pc.CloseHandle(h);
}

// Four refused requests are sent: a self-driver packet naming another request, an unknown
// self-driver code, an unknown port request 67, and a port request with only 8 input bytes. Each
// must still produce a trace line.
TEST(Drivers, RefusedRequestsAreTracedToo) {
    EmulatedPlatform pc(ParseScenario(json::parse(R"({"os": "win2k"})"), {}));
    std::ostringstream trace;
    pc.SetTrace(&trace);
    auto self = OpenDriver(pc, "DARIVA");
    auto port = OpenDriver(pc, "QMDKPDRV");
    auto packet = SelfPacket(Code::SelfDriverEnterIsp);
    uint8_t result[16] = {};
    EXPECT_FALSE(pc.DeviceIoControl(self, Code::SelfDriverGetStatus, packet.data(), uint32_t(packet.size()), result, 1,
                                    nullptr));
    EXPECT_FALSE(pc.DeviceIoControl(self, 0x222010, packet.data(), uint32_t(packet.size()), result, 1, nullptr));
    EXPECT_FALSE(pc.DeviceIoControl(port, 67, packet.data(), 16, result, 8, nullptr));
    EXPECT_FALSE(pc.DeviceIoControl(port, Code::PortDriver, packet.data(), 8, result, 8, nullptr));
    pc.CloseHandle(self);
    pc.CloseHandle(port);

    std::vector<json> requests;
    std::istringstream lines(trace.str());
    for (std::string line; std::getline(lines, line);)
        if (json l = json::parse(line); l["via"] != "open" && l["via"] != "close") requests.push_back(l);
    // Open and close lines are dropped, so exactly one line per request remains.
    ASSERT_EQ(requests.size(), 4u);
    // The self-driver line records the request code passed to DeviceIoControl, not the code inside
    // the packet.
    EXPECT_EQ(requests[0], json::parse(R"({"via":"selfdriver","code":2236424,"length":0,"mode":0,"ok":false})"));
    EXPECT_EQ(requests[1]["code"], 0x222010);
    EXPECT_EQ(requests[2]["request"], 67);
    // For port requests, function is the packet's first 32-bit word, here the self-driver code
    // written into the reused packet.
    EXPECT_EQ(requests[2]["function"], 0x222004);
    EXPECT_EQ(requests[3], json::parse(R"({"via":"port","request":65,"outLength":8,"inLength":8,"ok":false})"));
    // No refused request reached the reader, since GetIspStatus never occurred.
    EXPECT_EQ(pc.GetMachine().Readers()[0].Occurrences(Command::GetIspStatus), 0);
}

struct PortCall {
    bool ok;
    std::vector<uint8_t> buffer;
};

// The 16-byte packet holds function, parameter, address and a zero word. The buffer is both the
// data sent for writes and the reply area. It is padded to at least 528 bytes, so checks past
// outLength, such as index 512, stay in range.
PortCall Function(platform::Platform& pc, platform::Handle h, uint32_t request, uint32_t function,
                  uint32_t parameter, uint32_t address, std::vector<uint8_t> buffer, uint32_t outLength) {
    uint8_t packet[16];
    platform::PutLe32(packet + 0, function);
    platform::PutLe32(packet + 4, parameter);
    platform::PutLe32(packet + 8, address);
    platform::PutLe32(packet + 12, 0);
    buffer.resize(std::max<size_t>(buffer.size(), 528), 0);
    bool ok = pc.DeviceIoControl(h, request, packet, 16, buffer.data(), outLength, nullptr);
    return {ok, buffer};
}

// The top byte of the address picks the controller. 0 is the first reader with three slots, 1<<24
// the second with one, and 2<<24 has no controller. Function 10 counts controllers and 11 counts a
// controller's slots.
TEST(Drivers, PortDriverFunctionsCountIdentifyAndProgram) {
    json j = json::parse(R"({"os": "win98", "readers": [{"slots": ["E", "F", "G"]}, {"slots": ["H"], "serial": "SECOND000002"}]})");
    EmulatedPlatform pc(ParseScenario(j, {}));
    auto h = OpenDriver(pc, "QMDKPDRV");
    EXPECT_EQ(Function(pc, h, Code::PortDriver, 10, 0, 0, {}, 8).buffer[0], 2);
    EXPECT_EQ(Function(pc, h, Code::PortDriver, 11, 0, 0, {}, 8).buffer[0], 3);
    EXPECT_EQ(Function(pc, h, Code::PortDriver, 11, 0, 1u << 24, {}, 8).buffer[0], 1);
    EXPECT_FALSE(Function(pc, h, Code::PortDriver, 11, 0, 2u << 24, {}, 8).ok) << "no third controller";

    auto info = Function(pc, h, Code::PortDriver, 31, Signature, (1u << 24) | 1, {}, 512);
    ASSERT_TRUE(info.ok);
    EXPECT_EQ(info.buffer[98], 'S');
    // The reply is limited to 512 bytes, so byte 512 of the padded buffer stays 0.
    EXPECT_EQ(info.buffer[512], 0) << "the port-driver form is 512 bytes";
    EXPECT_TRUE(Function(pc, h, Code::PortDriver, 1, Signature, 1, {}, 512).ok);
    EXPECT_FALSE(Function(pc, h, Code::PortDriver, 31, 0x12345678, 1, {}, 512).ok) << "wrong signature";

    EXPECT_TRUE(Function(pc, h, Code::PortDriver, 20, 0, 1u << 24, {}, 1).ok);
    EXPECT_EQ(Function(pc, h, Code::PortDriver, 21, 0, 1u << 24, {}, 1).buffer[0], LoaderRunning);
    std::vector<uint8_t> image(1000, 0x77);
    // For function 22, the parameter is the image length and the address's low byte the mode: 0
    // writes here, and 1 compares in the Memory Stick test.
    EXPECT_TRUE(Function(pc, h, Code::PortDriver, 22, 1000, (1u << 24) | 0, image, 0).ok);
    EXPECT_EQ(Function(pc, h, Code::PortDriver, 21, 0, 1u << 24, {}, 1).buffer[0], Programmed);
    EXPECT_EQ(pc.GetMachine().Readers()[1].Flash()[999], 0x77);
    EXPECT_EQ(pc.GetMachine().Readers()[0].Flash()[0], 0xFF) << "controller 0 untouched";
    // 0x7FFFFFFF is refused before anything is read from the 1000-byte buffer.
    EXPECT_FALSE(Function(pc, h, Code::PortDriver, 22, 0x7FFFFFFF, 1u << 24, image, 0).ok)
        << "a length no image has is refused before the buffer is read";
    pc.CloseHandle(h);
}

// The fault list [1] fails only the first count, so the second count answers 1. With no readers,
// the count succeeds with 0, overwriting the 0xEE prefill.
TEST(Drivers, PortDriverCountFailureIsChargedToTheFirstReader) {
    json j = json::parse(R"({"os": "win98", "readers": [{"faults": {"fail": {"GetDeviceCount": [1]}}}]})");
    EmulatedPlatform pc(ParseScenario(j, {}));
    auto h = OpenDriver(pc, "QMDKPDRV");
    EXPECT_FALSE(Function(pc, h, Code::PortDriver, 10, 0, 0, {}, 8).ok);
    EXPECT_EQ(Function(pc, h, Code::PortDriver, 10, 0, 0, {}, 8).buffer[0], 1);
    pc.CloseHandle(h);

    EmulatedPlatform empty(ParseScenario(json::parse(R"({"os": "win98", "readers": []})"), {}));
    auto e = OpenDriver(empty, "QMDKPDRV");
    auto count = Function(empty, e, Code::PortDriver, 10, 0, 0, std::vector<uint8_t>(8, 0xEE), 8);
    EXPECT_TRUE(count.ok);
    EXPECT_EQ(count.buffer[0], 0);
    empty.CloseHandle(e);
}

TEST(Drivers, MemoryStickLoaderRoundTrip) {
    json j = json::parse(R"({"os": "win98", "readers": [{"msRevision": "verM1.3a", "msLoaderRevision": "verL1.0a",
        "usb20FirmwareVersion": "0102030405060707"}]})");
    EmulatedPlatform pc(ParseScenario(j, {}));
    Controller& reader = pc.GetMachine().Readers()[0];
    auto h = OpenDriver(pc, "VA_DOVE");
    auto version = Function(pc, h, Code::PortDriver, 26, 0, 0, {}, 1);
    // Bytes 6 and 7 hold the last two bytes of the configured USB 2.0 version, both 0x07.
    EXPECT_EQ(version.buffer[6], 0x07);
    EXPECT_EQ(version.buffer[7], 0x07);
    auto revision = [&] {
        auto b = Function(pc, h, Code::PortDriver, 31, Signature, 1, {}, 512).buffer;
        // The revision is stored in byte-swapped pairs from offset 188. For example, "verM1.3a"
        // reads back from bytes 188 to 195 as 'e','v','M','r','.','1','a','3'.
        return std::string{char(b[189]), char(b[188]), char(b[191]), char(b[190]),
                           char(b[193]), char(b[192]), char(b[195]), char(b[194])};
    };
    EXPECT_EQ(revision(), "verM1.3a");
    std::vector<uint8_t> trigger(512, 0);
    // An all-zero block lacks the trigger pattern, so function 32 is refused and the controller
    // stays in its main code.
    EXPECT_FALSE(Function(pc, h, Code::PortDriver, 32, Signature, 1, trigger, 0).ok) << "no trigger pattern";
    EXPECT_EQ(reader.GetState(), Controller::State::MainCode);
    std::copy(std::begin(platform::MemoryStickTrigger), std::end(platform::MemoryStickTrigger), trigger.begin());
    ASSERT_TRUE(Function(pc, h, Code::PortDriver, 32, Signature, 1, trigger, 0).ok);
    EXPECT_EQ(reader.GetState(), Controller::State::MsLoader);
    EXPECT_EQ(Function(pc, h, Code::PortDriver, 21, 0, 0, {}, 1).buffer[0], LoaderRunning);
    EXPECT_EQ(revision(), "verL1.0a");

    std::vector<uint8_t> image(32768, 0x4D);
    EXPECT_TRUE(Function(pc, h, Code::PortDriver, 22, 32768, 0, image, 0).ok);
    EXPECT_EQ(Function(pc, h, Code::PortDriver, 21, 0, 0, {}, 1).buffer[0], Programmed);
    EXPECT_TRUE(Function(pc, h, Code::PortDriver, 22, 32768, 1, image, 0).ok);
    // In the Memory Stick loader, a matching compare reports Programmed rather than ImageMatches.
    EXPECT_EQ(Function(pc, h, Code::PortDriver, 21, 0, 0, {}, 1).buffer[0], Programmed) << "compare passed";
    image[5] = 0;
    EXPECT_TRUE(Function(pc, h, Code::PortDriver, 22, 32768, 1, image, 0).ok);
    EXPECT_EQ(Function(pc, h, Code::PortDriver, 21, 0, 0, {}, 1).buffer[0], ImageDiffers);
    // A failed compare does not write, so byte 5 keeps the programmed value.
    EXPECT_EQ(reader.MsFlash()[5], 0x4D);
    EXPECT_EQ(reader.Flash()[0], 0xFF) << "the main flash is not the Memory Stick's";

    // Sending the same trigger block again returns the controller from the Memory Stick loader to
    // its main code.
    ASSERT_TRUE(Function(pc, h, Code::PortDriver, 32, Signature, 1, trigger, 0).ok);
    EXPECT_EQ(reader.GetState(), Controller::State::MainCode);
    EXPECT_EQ(Function(pc, h, Code::PortDriver, 21, 0, 0, {}, 1).buffer[0], LoaderRunning);
    pc.CloseHandle(h);
}

// The packet carries FunctionCdb, the controller index, a zero-padded 16-byte CDB, a direction and
// a transfer length. Direction 1 is traced as "in" and 2 as "out".
PortCall CdbPacket(platform::Platform& pc, platform::Handle h, uint32_t controller, std::vector<uint8_t> cdb,
                   uint32_t direction, uint32_t length, std::vector<uint8_t> buffer, uint32_t outLength) {
    namespace C = platform::CdbPacket;
    uint8_t packet[C::Size] = {};
    platform::PutLe32(packet + C::Function, C::FunctionCdb);
    platform::PutLe32(packet + C::Controller, controller);
    cdb.resize(16, 0);
    std::copy(cdb.begin(), cdb.end(), packet + C::Cdb);
    platform::PutLe32(packet + C::Direction, direction);
    platform::PutLe32(packet + C::TransferLength, length);
    buffer.resize(std::max<size_t>(buffer.size(), 528), 0);
    bool ok = pc.DeviceIoControl(h, Code::PortDriver20, packet, C::Size, buffer.data(), outLength, nullptr);
    return {ok, buffer};
}

// Function 1 reports one controller and function 2 two slots for the default scenario. The trace
// indices follow call order: 0 is function 1, 2 the information read, and 5 the first transfer.
TEST(Drivers, Usb20PortDriverCarriesCdbPackets) {
    EmulatedPlatform pc(ParseScenario(json::parse(R"({"os": "win98"})"), {}));
    std::ostringstream trace;
    pc.SetTrace(&trace);
    auto h = pc.CreateFile("\\\\.\\QM20DISK", platform::GenericRead | platform::GenericWrite, 0,
                           platform::FlagDeleteOnClose);
    EXPECT_EQ(Function(pc, h, Code::PortDriver20, 1, 0, 0, {}, 8).buffer[0], 1);
    EXPECT_EQ(Function(pc, h, Code::PortDriver20, 2, 0, 0, {}, 8).buffer[0], 2);
    auto info = CdbPacket(pc, h, 0, {0x06, 0x05, 0, 0, 0, 0, 0, 0, 0x80}, 1, 528, {}, 528);
    ASSERT_TRUE(info.ok);
    EXPECT_EQ(info.buffer[382], 0x61);
    EXPECT_TRUE(CdbPacket(pc, h, 0, {0x06, 0xBF, 0, 0, 0x08, 0x08}, 0, 0, {}, 0).ok);
    EXPECT_EQ(CdbPacket(pc, h, 0, {0x06, 0xB0, 0, 0, 0x08}, 1, 28, {}, 8).buffer[0], LoaderRunning);
    std::vector<uint8_t> image(512, 0x99);
    // The CDB's length bytes 2C 01 give 300 and the block count is 1, while the packet moves 512
    // bytes out.
    EXPECT_TRUE(CdbPacket(pc, h, 0, {0x06, 0xB1, 0, 0, 0x2C, 0x01, 1}, 2, 512, image, 512).ok);
    EXPECT_EQ(CdbPacket(pc, h, 0, {0x06, 0xB0, 0, 0, 0x08}, 1, 28, {}, 8).buffer[0], Programmed);
    // Once the loader runs, the information read is refused.
    EXPECT_FALSE(CdbPacket(pc, h, 0, {0x06, 0x05, 0, 0, 0, 0, 0, 0, 0x80}, 1, 528, {}, 528).ok)
        << "the loader does not answer the information read";
    EXPECT_FALSE(CdbPacket(pc, h, 1, {0x06, 0xB0, 0, 0, 0x08}, 1, 28, {}, 8).ok) << "no controller 1";
    EXPECT_FALSE(CdbPacket(pc, h, 0, {0x06, 0xB1, 0, 0, 0x2C, 0x01, 1}, 2, 0x7FFFFFFF, image, 512).ok)
        << "a length no image has is refused before the buffer is read";
    pc.CloseHandle(h);

    std::istringstream lines(trace.str());
    std::vector<json> port;
    for (std::string line; std::getline(lines, line);)
        if (json l = json::parse(line); l["via"] == "port") port.push_back(l);
    ASSERT_GE(port.size(), 6u);
    EXPECT_EQ(port[0]["request"], 66);
    EXPECT_EQ(port[0]["function"], 1);
    EXPECT_EQ(port[2]["cdb"], "060500000000000080000000");
    EXPECT_EQ(port[2]["dir"], "in");
    EXPECT_EQ(port[2]["length"], 528);
    EXPECT_EQ(port[5]["dir"], "out");
    EXPECT_EQ(port[5]["dataOutLength"], 512);
}

// Each slot of a Windows 9x reader has keys under QMSYSDRV, QM20SYSD and USBSTOR, each holding its
// drive letter. The slot index shows in the key suffix: ...00 and ...01 for QMSYSDRV, &000 and
// &100 for USBSTOR. The "ENUM" case shows that key names match regardless of case.
TEST(Registry, Windows9xHoldsDriveLettersUnderTheReadersOwnKeys) {
    json j = json::parse(R"({"os": "winme", "readers": [{"slots": ["E", "F"], "serial": "000000000001",
        "vid": "1234", "pid": "abcd",
        "inquiry": {"vendor": "        ", "product": "USB DISK DRIVER ", "revision": "0.01"}}]})");
    EmulatedPlatform pc(ParseScenario(j, {}));
    struct Case {
        std::string key;
        char letter;
    };
    const Case cases[] = {
        {"Enum\\SCSI\\________USB_DISK_DRIVER_0\\QMSYSDRV&DISK&0000USB&VID_1234&PID_abcd&00000000000100", 'E'},
        {"Enum\\SCSI\\________USB_DISK_DRIVER_0\\QMSYSDRV&DISK&0000USB&VID_1234&PID_abcd&00000000000101", 'F'},
        {"Enum\\SCSI\\________USB_DISK_DRIVER_0\\QM20SYSD&DISK&0000USB&VID_1234&PID_abcd&00000000000101", 'F'},
        {"Enum\\SCSI\\________USB_DISK_DRIVER_0\\USBSTOR&DISK&VEN_&PROD_USB_DISK_DRIVER&REV_0.01&000000000001&000", 'E'},
        {"ENUM\\SCSI\\________USB_DISK_DRIVER_0\\USBSTOR&DISK&VEN_&PROD_USB_DISK_DRIVER&REV_0.01&000000000001&100", 'F'},
    };
    for (const Case& c : cases) {
        auto key = pc.RegOpenKey(c.key);
        ASSERT_NE(key, platform::InvalidHandle) << c.key;
        uint8_t buffer[5] = {};
        uint32_t size = sizeof buffer;
        // The value is two bytes with the letter first. A buffer size of 1 is refused, and so is
        // any other value name.
        EXPECT_TRUE(pc.RegQueryValue(key, "CurrentDriveLetterAssignment", buffer, &size));
        EXPECT_EQ(buffer[0], c.letter);
        EXPECT_EQ(size, 2u);
        uint32_t tiny = 1;
        EXPECT_FALSE(pc.RegQueryValue(key, "CurrentDriveLetterAssignment", buffer, &tiny));
        EXPECT_FALSE(pc.RegQueryValue(key, "Other", buffer, &size));
        pc.RegCloseKey(key);
    }
    EXPECT_EQ(pc.OpenHandleCount(), 0);
    EXPECT_EQ(pc.RegOpenKey("Enum\\SCSI\\________USB_DISK_DRIVER_0\\QMSYSDRV&DISK&0000USB&VID_1234&PID_abcd&00000000000102"),
              platform::InvalidHandle)
        << "no third slot";

    EmulatedPlatform xp(ParseScenario(json::parse(R"({"os": "winxp"})"), {}));
    // Windows XP scenarios have no such key.
    EXPECT_EQ(xp.RegOpenKey(PortDriverKey(xp.GetMachine().Readers()[0].Settings(), 0)), platform::InvalidHandle);
}

TEST(Registry, AnotherIdentityGetsAnotherKey) {
    EmulatedPlatform pc(ParseScenario(json::parse(R"({"os": "win98"})"), {}));
    // The default reader's identity builds a different SCSI key, so the configured reader's key
    // name is absent and the default one opens.
    EXPECT_EQ(pc.RegOpenKey("Enum\\SCSI\\________USB_DISK_DRIVER_0\\QMSYSDRV&DISK&0000USB&VID_1234&PID_5678&00000000000100"),
              platform::InvalidHandle);
    auto key = pc.RegOpenKey("Enum\\SCSI\\________USB_Reader______0\\QMSYSDRV&DISK&0000USB&VID_1234&PID_5678&00000000000100");
    EXPECT_NE(key, platform::InvalidHandle);
    pc.RegCloseKey(key);
}

// An execute-command block as the ASPI transport fills it.
std::unique_ptr<platform::AspiRequest> AspiRequest(uint8_t adapter, uint8_t target, uint8_t flags,
                                                   std::vector<uint8_t> cdb, uint32_t length,
                                                   std::function<void(std::unique_ptr<platform::AspiRequest>)> post) {
    namespace S = platform::AspiSrb;
    // The data buffer is at least 40 bytes even for shorter or zero lengths, so an inquiry reply
    // always fits. The sense length is 14 and CdbLen is the given CDB's size.
    auto r = std::make_unique<platform::AspiRequest>();
    r->srb.assign(S::Size, 0);
    r->srb[S::Cmd] = S::ExecScsiCmd;
    r->srb[S::HaId] = adapter;
    r->srb[S::Flags] = flags;
    r->srb[S::Target] = target;
    platform::PutLe32(&r->srb[S::BufLen], length);
    r->srb[S::SenseLen] = 14;
    r->srb[S::CdbLen] = uint8_t(cdb.size());
    std::copy(cdb.begin(), cdb.end(), r->srb.begin() + S::CdbByte);
    r->data.assign(std::max<uint32_t>(length, 40), 0);
    r->postProc = std::move(post);
    return r;
}

// What completion routines saw: the requests they were handed, and the thread they ran on.
struct Completions {
    // Completion routines fill these lists on the library's thread. The tests read them only after
    // Sleep or FreeLibrary has let queued requests complete.
    std::vector<std::unique_ptr<platform::AspiRequest>> requests;
    std::vector<std::thread::id> threads;
    // The routine captures this, so the Completions object must outlive every request that uses
    // it.
    auto Routine() {
        return [this](std::unique_ptr<platform::AspiRequest> r) {
            threads.push_back(std::this_thread::get_id());
            requests.push_back(std::move(r));
        };
    }
    uint8_t Status(size_t i) const { return requests.at(i)->srb[platform::AspiSrb::Status]; }
};

// Posted requests return pending and complete only during Sleep, on another thread, in the order
// they were sent. The low byte of the support info equals the adapter count: 2 here, 0 in the
// no-adapter test.
TEST(Aspi, RequestsStayPendingUntilTheLibraryCompletesThemOnItsOwnThread) {
    namespace S = platform::AspiSrb;
    json j = json::parse(R"({"os": "winme", "aspi": {"adapters": 2},
        "readers": [{"slots": ["E", "F"], "aspi": {"adapter": 1, "targets": [2, 3]}}]})");
    EmulatedPlatform pc(ParseScenario(j, {}));
    EXPECT_EQ(pc.LoadLibrary("NOASPI"), platform::InvalidHandle);
    auto lib = pc.LoadLibrary("WNASPI32.DLL");
    ASSERT_NE(lib, platform::InvalidHandle);
    EXPECT_TRUE(pc.HasProcedure(lib, "GetASPI32SupportInfo"));
    EXPECT_TRUE(pc.HasProcedure(lib, "SendASPI32Command"));
    EXPECT_FALSE(pc.HasProcedure(lib, "Other"));
    EXPECT_EQ(pc.GetAspi32SupportInfo(), 0x0102u);

    Completions done;
    const uint8_t in = S::FlagPosting | S::FlagDataIn;
    EXPECT_EQ(pc.SendAspi32Command(AspiRequest(1, 3, in, {0x12, 0, 0, 0, 0x28, 0}, 40, done.Routine())),
              S::StatusPending);
    EXPECT_TRUE(done.requests.empty()) << "still pending when the call returns";
    EXPECT_EQ(pc.PendingAspiRequests(), 1u);
    pc.Sleep(10);
    ASSERT_EQ(done.requests.size(), 1u);
    EXPECT_NE(done.threads[0], std::this_thread::get_id()) << "completed on the library's thread";
    EXPECT_EQ(done.Status(0), S::StatusComplete);
    // Bytes 16 to 25 of the inquiry data are the start of the product field in standard SCSI
    // inquiry data.
    EXPECT_EQ(std::string(done.requests[0]->data.begin() + 16, done.requests[0]->data.begin() + 26), "USB Reader");

    // Completed in the order they came, each with its own status.
    pc.SendAspi32Command(AspiRequest(1, 5, in, {0x12, 0, 0, 0, 0x28, 0}, 40, done.Routine()));
    pc.SendAspi32Command(AspiRequest(1, 2, in, {0x06, 0xB0, 0, 0, 0x08, 0, 0, 0, 0, 0, 0, 0}, 28, done.Routine()));
    pc.SendAspi32Command(AspiRequest(1, 2, in, {0x06, 0xBF, 0, 0, 0x08, 0x08, 0, 0, 0, 0, 0, 0}, 0, done.Routine()));
    pc.SendAspi32Command(AspiRequest(1, 2, in, {0x06, 0xB0, 0, 0, 0x08, 0, 0, 0, 0, 0, 0, 0}, 28, done.Routine()));
    EXPECT_EQ(done.requests.size(), 1u);
    pc.Sleep(100);
    ASSERT_EQ(done.requests.size(), 5u);
    // Requests 2 to 4 are status, enter ISP, then status. Status fails in the main code but
    // returns LoaderRunning after the loader starts.
    EXPECT_EQ(done.Status(1), 0x82) << "no device at target 5";
    EXPECT_EQ(done.Status(2), S::StatusError) << "the main code has no status to give";
    EXPECT_EQ(done.Status(3), S::StatusComplete);
    EXPECT_EQ(done.requests[4]->data[0], LoaderRunning);

    EXPECT_EQ(pc.SendAspi32Command(AspiRequest(2, 0, in, {0x12, 0, 0, 0, 0x28, 0}, 40, done.Routine())), 0x81)
        << "refused at once: no adapter 2";
    pc.Sleep(10);
    EXPECT_EQ(done.requests.size(), 5u) << "a refused request never completes";

    // Freeing the library completes what it still holds.
    pc.SendAspi32Command(AspiRequest(1, 3, in, {0x12, 0, 0, 0, 0x28, 0}, 40, done.Routine()));
    // FreeLibrary completes the still-pending request before returning. Afterwards no handle
    // remains, and new commands are no longer accepted as pending.
    pc.FreeLibrary(lib);
    EXPECT_EQ(done.requests.size(), 6u);
    EXPECT_EQ(pc.OpenHandleCount(), 0);
    EXPECT_NE(pc.SendAspi32Command(AspiRequest(1, 3, in, {0x12, 0, 0, 0, 0x28, 0}, 40, done.Routine())),
              S::StatusPending)
        << "the library is gone";
}

// The refuse list [2] rejects the second inquiry at once. The fail list [3] lets the third be
// accepted and then complete with an error, so a refused call still counts as an occurrence.
TEST(Aspi, ScriptedRefusalsAreNeverCompletedAndCountAsOccurrences) {
    namespace S = platform::AspiSrb;
    json j = json::parse(R"({"os": "winme", "aspi": {"adapters": 1}, "readers": [{"slots": ["E"],
        "faults": {"refuse": {"Inquiry": [2]}, "fail": {"Inquiry": [3]}}}]})");
    EmulatedPlatform pc(ParseScenario(j, {}));
    auto lib = pc.LoadLibrary("WNASPI32");
    Completions done;
    const uint8_t in = S::FlagPosting | S::FlagDataIn;
    auto inquiry = [&] { return pc.SendAspi32Command(AspiRequest(0, 0, in, {0x12, 0, 0, 0, 0x28, 0}, 40, done.Routine())); };
    EXPECT_EQ(inquiry(), S::StatusPending);
    EXPECT_NE(inquiry(), S::StatusPending) << "the second is refused";
    EXPECT_EQ(inquiry(), S::StatusPending);
    pc.FreeLibrary(lib);
    ASSERT_EQ(done.requests.size(), 2u);
    EXPECT_EQ(done.Status(0), S::StatusComplete);
    EXPECT_EQ(done.Status(1), S::StatusError) << "the third fails at the transport";
}

TEST(Aspi, TargetSeesOnlyTheCdbLengthAndPostingDecidesTheCompletion) {
    namespace S = platform::AspiSrb;
    EmulatedPlatform pc(ParseScenario(json::parse(R"({"os": "winme", "aspi": {"adapters": 1}})"), {}));
    std::ostringstream trace;
    pc.SetTrace(&trace);
    auto lib = pc.LoadLibrary("WNASPI32");
    Completions done;
    const std::vector<uint8_t> readInfo = {0x06, 0x05, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0};
    const uint8_t in = S::FlagPosting | S::FlagDataIn;

    auto shortCdb = AspiRequest(0, 0, in, readInfo, 528, done.Routine());
    // With CdbLen set to 1, the target receives only the opcode, and the request completes with an
    // error.
    shortCdb->srb[S::CdbLen] = 1;
    pc.SendAspi32Command(std::move(shortCdb));
    // This request has no posting flag, so it is pending but never calls the routine.
    EXPECT_EQ(pc.SendAspi32Command(AspiRequest(0, 0, S::FlagDataIn, readInfo, 528, done.Routine())), S::StatusPending);
    EXPECT_EQ(pc.SendAspi32Command(AspiRequest(3, 0, in, readInfo, 528, done.Routine())), 0x81);
    pc.FreeLibrary(lib);
    ASSERT_EQ(done.requests.size(), 1u) << "only the posted request calls its completion routine";
    EXPECT_EQ(done.Status(0), S::StatusError) << "the target got 06 alone";

    std::vector<json> aspi;
    for (auto& l : testing::JsonLines(trace.str()))
        if (l["via"] == "aspi") aspi.push_back(l);
    // Three lines are expected: the refused adapter-3 request, traced at once, and the two library
    // completions. The traced CDB is the received bytes padded to 12 with zeros.
    ASSERT_EQ(aspi.size(), 3u) << "a request refused at once reached the library too";
    EXPECT_EQ(aspi[0]["adapter"], 3) << "traced when refused, before the others completed";
    EXPECT_EQ(aspi[0]["status"], 0x81);
    EXPECT_EQ(aspi[1]["cdb"], "060000000000000000000000");
    EXPECT_EQ(aspi[1]["status"], S::StatusError);
    EXPECT_EQ(aspi[2]["cdb"], "060500000000000080000000");
    EXPECT_EQ(aspi[2]["status"], S::StatusComplete);
}

TEST(Aspi, AbsentLibraryAndNoAdapters) {
    EmulatedPlatform none(ParseScenario(json::parse(R"({"os": "winme"})"), {}));
    EXPECT_EQ(none.LoadLibrary("WNASPI32"), platform::InvalidHandle);
    EmulatedPlatform empty(ParseScenario(json::parse(R"({"os": "winme", "aspi": {"adapters": 0}})"), {}));
    auto lib = empty.LoadLibrary("WNASPI32");
    EXPECT_NE(lib, platform::InvalidHandle);
    // With zero adapters the library still loads, but the low byte reports no adapters and the
    // next byte is not 1.
    EXPECT_EQ(empty.GetAspi32SupportInfo() & 0xFF, 0u);
    EXPECT_NE((empty.GetAspi32SupportInfo() >> 8) & 0xFF, 1u);
    empty.FreeLibrary(lib);
}

// Each driver and the library digest the data phase as the caller sent it; the digest is taken
// when the line is written, after the controller has handled the request.
TEST(Trace, EveryDataOutPhaseIsDigestedAsSent) {
    namespace S = platform::AspiSrb;
    // The Memory Stick block is the trigger pattern followed by 0x11 fill, so its digest covers
    // more than the pattern.
    std::vector<uint8_t> trigger(512, 0x11);
    std::copy(std::begin(platform::MemoryStickTrigger), std::end(platform::MemoryStickTrigger), trigger.begin());
    struct Case {
        const char* name;
        const char* scenario;
        std::vector<uint8_t> sent;
        std::function<void(EmulatedPlatform&, const std::vector<uint8_t>&)> send;
    };
    const Case cases[] = {
        {"self driver transfer", R"({"os": "win2k"})", std::vector<uint8_t>(300, 0x5E),
         [](EmulatedPlatform& pc, const std::vector<uint8_t>& image) {
             auto h = OpenDriver(pc, "DARIVA");
             uint8_t result = 0;
             auto enter = SelfPacket(Code::SelfDriverEnterIsp);
             pc.DeviceIoControl(h, Code::SelfDriverEnterIsp, enter.data(), uint32_t(enter.size()), &result, 1, nullptr);
             auto packet = SelfPacket(Code::SelfDriverTransfer, 0, image);
             pc.DeviceIoControl(h, Code::SelfDriverTransfer, packet.data(), uint32_t(packet.size()), &result, 0,
                                nullptr);
         }},
        {"port driver transfer", R"({"os": "win98"})", std::vector<uint8_t>(1000, 0x77),
         [](EmulatedPlatform& pc, const std::vector<uint8_t>& image) {
             auto h = OpenDriver(pc, "QMDKPDRV");
             Function(pc, h, Code::PortDriver, 20, 0, 0, {}, 1);
             Function(pc, h, Code::PortDriver, 22, uint32_t(image.size()), 0, image, 0);
         }},
        {"port driver Memory Stick switch", R"({"os": "win98"})", trigger,
         [](EmulatedPlatform& pc, const std::vector<uint8_t>& block) {
             Function(pc, OpenDriver(pc, "VA_DOVE"), Code::PortDriver, 32, Signature, 0, block, 0);
         }},
        {"USB 2.0 CDB packet", R"({"os": "win98"})", std::vector<uint8_t>(512, 0x99),
         [](EmulatedPlatform& pc, const std::vector<uint8_t>& block) {
             auto h = OpenDriver(pc, "QM20DISK");
             CdbPacket(pc, h, 0, {0x06, 0xBF, 0, 0, 0x08, 0x08}, 0, 0, {}, 0);
             CdbPacket(pc, h, 0, {0x06, 0xB1, 0, 0, 0x2C, 0x01, 1}, 2, 512, block, 512);
         }},
        {"ASPI execute", R"({"os": "winme", "aspi": {"adapters": 1}})", std::vector<uint8_t>(512, 0xA7),
         [](EmulatedPlatform& pc, const std::vector<uint8_t>& block) {
             auto lib = pc.LoadLibrary("WNASPI32");
             // The loader-entry request is sent with flags 0 and no completion routine, before the
             // data-out request.
             pc.SendAspi32Command(AspiRequest(0, 0, 0, {0x06, 0xBF, 0, 0, 0x08, 0x08, 0, 0, 0, 0, 0, 0}, 0, {}));
             auto program = AspiRequest(0, 0, S::FlagDataOut, {0x06, 0xB1, 0, 0, 0x2C, 0x01, 1, 0, 0, 0, 0, 0},
                                        512, {});
             program->data = block;
             pc.SendAspi32Command(std::move(program));
             pc.FreeLibrary(lib);
         }},
    };
    // For each case, the last trace line carrying dataOutLength is the data-out request. It must
    // have been accepted, shown by ok for drivers or a complete status for ASPI, and its length
    // and SHA-256 must match the bytes the caller sent.
    for (const Case& c : cases) {
        EmulatedPlatform pc(ParseScenario(json::parse(c.scenario), {}));
        std::ostringstream trace;
        pc.SetTrace(&trace);
        c.send(pc, c.sent);
        json last;
        std::istringstream lines(trace.str());
        for (std::string line; std::getline(lines, line);)
            if (json l = json::parse(line); l.contains("dataOutLength")) last = l;
        ASSERT_TRUE(last.is_object()) << c.name;
        bool accepted = last.contains("ok") ? last["ok"] == true : last["status"] == S::StatusComplete;
        EXPECT_TRUE(accepted) << c.name;
        EXPECT_EQ(last["dataOutLength"], c.sent.size()) << c.name;
        EXPECT_EQ(last["dataOutSha256"], platform::Sha256Hex(c.sent.data(), c.sent.size())) << c.name;
    }
}

} // namespace
} // namespace kestrel::emulator
