// kestrel-soak [--seed N] [--jobs N]: runs firmware jobs on every line of the emulated machine with
// faults chosen at random from the seed (failed commands, wrong status bytes, readers unplugged and
// plugged in again between jobs) and checks after every job what the tool promises: nothing is
// left open, the counters add up, no serial number is written twice, a failed job leaves SERIAL.TXT
// as it was and a success moves it on past the number it wrote (a number whose image went out with a
// failed job is skipped). The seed it prints reproduces the run.

#include <cstdio>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "app/MainWindow.h"
#include "app/Session.h"
#include "emulator/EmulatedPlatform.h"
#include "emulator/Scenario.h"
#include "platform/OperatorFile.h"
#include "ui/NullUi.h"
#include "update/SerialReservation.h"

namespace {

using namespace kestrel;
using nlohmann::json;

struct Line {
    const char* name;
    const char* os;
    bool selfDriver;
    const char* driver; // chosen in the driver list, or ""
};

constexpr Line Lines[] = {
    {"pass-through", "winxp", false, ""},
    {"self driver", "win2k", true, ""},
    {"port driver", "win98", false, "QMDKPDRV.PDR"},
    {"USB 2.0 port driver", "win98", false, "QM20DISK.PDR"},
    {"ASPI", "winme", false, ""},
};

const char* const Commands[] = {"Inquiry", "ReadDeviceInfo", "EnterIsp", "GetIspStatus", "ProgramCode", "VerifyCode",
                                "GetDeviceCount", "GetSlotCount", "ReadFirmwareVersion"};

// Faults for one machine: a few failed occurrences, scripted answers, ASPI refusals.
json RandomFaults(std::mt19937& random) {
    std::uniform_int_distribution<int> occurrence(1, 12);
    std::uniform_int_distribution<int> count(0, 3);
    std::uniform_int_distribution<size_t> command(0, std::size(Commands) - 1);
    json faults = json::object();
    for (int i = count(random); i > 0; --i) faults["fail"][Commands[command(random)]].push_back(occurrence(random));
    const char* statusAfter[] = {"EnterIsp", "ProgramCode", "VerifyCode"};
    const char* answers[] = {"0x9c", "0xa5", "0x5a", "0x33", "0x00", "0x77"};
    for (int i = count(random); i > 0; --i)
        faults["status"][statusAfter[random() % 3]].push_back(answers[random() % std::size(answers)]);
    for (int i = count(random) / 2; i > 0; --i) faults["refuse"][Commands[command(random)]].push_back(occurrence(random));
    return faults;
}

uint32_t StoredCounter(const std::filesystem::path& workDir) {
    const auto file = platform::ReadOperatorFile(workDir / "SERIAL.TXT");
    unsigned cem = 0, pc = 0, cnt = 0;
    if (!file || std::sscanf(file->bytes.c_str(), "%x %x %x", &cem, &pc, &cnt) != 3) return 0xFFFFFFFF;
    return cnt;
}

void WriteOperatorFiles(const std::filesystem::path& dir) {
    std::vector<uint8_t> image(6000);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + 1);
    image[0] = 0x02;
    image[1] = 0xFE;
    auto write = [&](const char* name, const void* data, size_t size) {
        std::FILE* f = std::fopen((dir / name).c_str(), "wb");
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    };
    write("FW.BIN", image.data(), image.size());
    const uint8_t address[12] = {0x00, 0x10, 0, 0, 0, 0, 0, 0, 0x40, 0, 0, 0};
    write("FW.adr", address, sizeof address);
    const std::string device = "ISP_ROMCODE = \"FW.BIN\";\nFA_Inquiry_Product = \"USB Reader\";\n";
    write("DEVICE.TXT", device.data(), device.size());
    const std::string serial = "0x0A 0x01 0x0000 ";
    write("SERIAL.TXT", serial.data(), serial.size());
}

} // namespace

int main(int argc, char** argv) {
    uint64_t seed = std::random_device{}();
    int jobs = 2000;
    CLI::App cli{"Runs firmware jobs with random faults on every emulated line and checks what must hold", "kestrel-soak"};
    cli.add_option("--seed", seed, "the seed of the faults (printed; the same seed gives the same run)");
    cli.add_option("--jobs", jobs, "jobs per line");
    CLI11_PARSE(cli, argc, argv);
    std::printf("kestrel-soak --seed %llu --jobs %d\n", static_cast<unsigned long long>(seed), jobs);

    std::mt19937 random(static_cast<uint32_t>(seed));
    const auto work = std::filesystem::temp_directory_path() / ("kestrel-soak-" + std::to_string(seed));
    int problems = 0;
    auto problem = [&](const Line& line, int job, const std::string& what) {
        ++problems;
        std::printf("%s, job %d: %s\n", line.name, job, what.c_str());
    };

    for (const Line& line : Lines) {
        std::filesystem::remove_all(work);
        std::filesystem::create_directories(work);
        WriteOperatorFiles(work);
        int successes = 0;
        std::set<std::string> written; // the serial numbers of this line's successes
        for (int job = 0; job < jobs;) {
            // A machine lives for a few jobs, with its own faults.
            json reader{{"slots", {"E", "F"}}, {"faults", RandomFaults(random)}};
            json scenario{{"os", line.os}, {"date", "2026-03-16"}, {"aspi", {{"adapters", 1}}}, {"readers", {reader}}};
            emulator::EmulatedPlatform machine(emulator::ParseScenario(scenario, work));
            ui::NullUi quiet; // the soak reads the session's state instead
            app::Session session(machine, quiet, work);
            app::MainWindow window(session);
            if (!window.OnInit()) {
                problem(line, job, "the system was refused at start-up");
                break;
            }
            if (line.selfDriver) window.OnSelfDriverSel();
            if (*line.driver) window.OnDriverSelect(line.driver);
            window.OnIspEna();
            for (int n = 0; n < 8 && job < jobs; ++n, ++job) {
                switch (random() % 6) {
                case 0: machine.Replug(); break;
                case 1: window.RefreshDevices(); break;
                default: break;
                }
                const uint32_t before = StoredCounter(work);
                const bool verify = random() % 3 == 0;
                verify ? window.OnVerify() : window.OnIsp();
                const auto& counters = session.update.counters;
                if (counters.total != counters.error + counters.success)
                    problem(line, job, "the counters do not add up");
                const bool succeeded = !verify && session.window.lastJobSucceeded;
                successes += succeeded;
                const uint32_t after = StoredCounter(work);
                const std::string& serial = session.update.serialNumberWritten;
                if (succeeded && !serial.empty() && !written.insert(serial).second)
                    problem(line, job, "serial number " + serial + " written twice");
                const bool movedOn = after != before && !update::IsBehind(after, before);
                if (succeeded ? !movedOn : after != before)
                    problem(line, job, "SERIAL.TXT holds " + std::to_string(after) + " after " + std::to_string(before));
                if (machine.OpenHandleCount() != 0)
                    problem(line, job, std::to_string(machine.OpenHandleCount()) + " handles left open");
                if (machine.PendingAspiRequests() != 0) problem(line, job, "ASPI requests left pending");
            }
            window.OnClose();
            if (machine.OpenHandleCount() != 0) problem(line, job, "handles left open after Close");
        }
        std::printf("%-20s %d jobs, %d programmed\n", line.name, jobs, successes);
    }
    std::filesystem::remove_all(work);
    std::printf("%d problem%s\n", problems, problems == 1 ? "" : "s");
    return problems == 0 ? 0 : 1;
}
