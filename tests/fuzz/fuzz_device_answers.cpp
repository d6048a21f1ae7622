// Lets the input decide how an emulated reader answers: its inquiry texts, serial, hardware
// revision, firmware versions, Memory Stick revision, flash contents, the commands that fail and
// the status bytes its loader reports, and the line it is reached on (pass-through, self driver,
// both port drivers, ASPI). The device layer discovers it and a few program and verify runs
// follow; after each run the counters add up and nothing is left open or pending.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/fuzz/FuzzInput.h"
#include "tests/support/EmulatedLines.h"
#include "tests/support/EmulatedSession.h"
#include "update/IspSequences.h"

namespace {

using namespace kestrel;
using nlohmann::json;

using testing::Line;

std::string Hex(fuzz::Input& input, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", input.Byte());
        out += digits;
    }
    return out;
}

const char* const FailCommands[] = {"Inquiry",    "ReadDeviceInfo", "ReadFirmwareVersion", "GetDeviceCount",
                                    "GetSlotCount", "EnterIsp",     "GetIspStatus",        "ProgramCode",
                                    "VerifyCode"};
const char* const StatusCommands[] = {"EnterIsp", "ProgramCode", "VerifyCode"};
constexpr uint8_t Answers[] = {0x9C, 0xA5, 0x5A, 0x33};

json Faults(fuzz::Input& input) {
    json faults = json::object();
    for (uint32_t n = input.Number(0, 3); n > 0; --n)
        faults["fail"][FailCommands[input.Number(0, std::size(FailCommands) - 1)]].push_back(input.Number(1, 8));
    for (uint32_t n = input.Number(0, 4); n > 0; --n) {
        const uint8_t pick = input.Byte();
        // Mostly the answers the loader knows, sometimes any byte.
        const uint8_t status = pick < 0xC0 ? Answers[pick % std::size(Answers)] : input.Byte();
        faults["status"][StatusCommands[input.Number(0, 2)]].push_back(std::to_string(status));
    }
    for (uint32_t n = input.Number(0, 1); n > 0; --n)
        faults["refuse"][FailCommands[input.Number(0, std::size(FailCommands) - 1)]].push_back(input.Number(1, 8));
    return faults;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input input(data, size);
    const auto line = static_cast<Line>(input.Number(0, 4));
    const uint8_t choices = input.Byte();

    json reader{{"slots", {"E", "F"}}};
    if (choices & 0x01) {
        reader["inquiry"] = {{"vendor", input.Text(8)}, {"product", input.Text(16)}, {"revision", input.Text(4)}};
    }
    if (choices & 0x02) reader["serial"] = input.Text(12);
    if (choices & 0x04) {
        constexpr const char* Revisions[] = {"611843", "613843", "580701", "572000", "564011"};
        const uint8_t pick = input.Byte();
        reader["hardwareRevision"] = pick < 0xA0 ? std::string(Revisions[pick % std::size(Revisions)]) : Hex(input, 3);
    }
    if (choices & 0x08) {
        reader["firmwareVersion"] = Hex(input, 8);
        reader["baseFirmwareVersion"] = Hex(input, 4);
        reader["usb20FirmwareVersion"] = Hex(input, 8);
    }
    if (choices & 0x10) reader["msRevision"] = input.Text(8);
    reader["faults"] = Faults(input);

    const auto& folder = fuzz::WorkFolder("fuzz-device");
    if (choices & 0x20) {
        fuzz::WriteFile(folder / "flash.bin", input.Text(2048));
        reader["flash"] = "flash.bin";
    }
    const json scenario{{"os", testing::OsOf(line)}, {"aspi", {{"adapters", 1}}}, {"readers", {reader}}};

    auto session = std::make_unique<testing::EmulatedSession>(scenario, line, folder);
    auto& platform = session->platform;
    auto& transports = session->transports;
    auto update = std::make_unique<update::UpdateState>();
    auto somethingLeftOpen = [&] { return platform.OpenHandleCount() != 0 || platform.PendingAspiRequests() != 0; };
    // The window opens a port driver before discovery and before every job.
    session->OpenPortDriver();
    const auto found = session->Discover();
    if (found == device::DiscoveryResult::Found && transports.Active() != nullptr) {
        const uint32_t length = input.Number(1, 2048);
        const std::string bytes = input.Take(length);
        std::copy(bytes.begin(), bytes.end(), update->romImage.bytes.begin());
        update->romImage.length = static_cast<int32_t>(length);
        for (uint32_t runs = input.Number(1, 3); runs > 0; --runs) {
            const bool verify = input.Flag();
            if (input.Byte() >= 0xF0) platform.Replug();
            session->OpenPortDriver();
            update::SequenceContext context{*transports.Active(), platform, session->ui, session->log, *update};
            const auto before = update->counters;
            const bool ok = verify ? update::VerifyFirmware(context, length) : update::ProgramFirmware(context, length);
            const auto& after = update->counters;
            if (after.total != after.error + after.success) std::abort();
            if (verify && (after.total != before.total || after.success != before.success)) std::abort();
            if (!verify && ok != (after.success == before.success + 1)) std::abort();
            if (somethingLeftOpen()) std::abort();
        }
    }
    device::CloseTransport(transports);
    if (somethingLeftOpen()) std::abort();
    return 0;
}
