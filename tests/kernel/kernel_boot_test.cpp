// kestrel-isp on a real Linux kernel: a Debian kernel booted in QEMU, with the emulated reader
// plugged into its USB controller over usbredir. The guest's usb-storage, sd and sg drivers carry
// every request; the program inside is the one built here, run without --emulate. What it prints
// must be what an --emulate run of the same scenario prints, and the reader must receive the same
// vendor commands and data.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/Sha256.h"
#include "tests/support/TempDir.h"
#include "tests/support/TraceLines.h"

extern char** environ;

namespace kestrel::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const fs::path Bin = KESTREL_BIN_DIR;
const fs::path GuestScript = fs::path(KESTREL_SOURCE_DIR) / "scripts" / "kernel-guest.sh";
const fs::path GuestCache = fs::path(KESTREL_BUILD_DIR) / "kernel-guest";
constexpr const char* GuestDate = "2026-03-16";

bool OnPath(const std::string& program) {
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Starts argv with standard output and error going to the given files.
pid_t Start(const std::vector<std::string>& argv, const fs::path& out, const fs::path& err) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int Wait(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct ProcessRun {
    int code = -1;
    std::string out;
    std::string err;
};

ProcessRun RunProgram(const std::vector<std::string>& argv, const fs::path& dir, const std::string& name) {
    const fs::path out = dir / (name + ".out"), err = dir / (name + ".err");
    ProcessRun run;
    const pid_t pid = Start(argv, out, err);
    if (pid > 0) run.code = Wait(pid);
    run.out = ReadFile(out);
    run.err = ReadFile(err);
    return run;
}

// An emulated reader served over usbredir for one boot.
class UsbReader {
public:
    UsbReader(const fs::path& scenario, const fs::path& dir, const std::string& name)
        : socket_(dir / (name + ".sock")), trace_(dir / (name + ".trace")), flash_(dir / (name + ".flash")),
          log_(dir / (name + ".log")) {
        pid_ = Start({(Bin / "kestrel-usb-reader").string(), scenario.string(), "--socket", socket_.string(),
                      "--trace", trace_.string(), "--flash-out", flash_.string()},
                     log_, log_.string() + ".err");
        for (int i = 0; i < 500 && pid_ > 0 && !fs::exists(socket_); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~UsbReader() { Stop(); }
    UsbReader(const UsbReader&) = delete;
    UsbReader& operator=(const UsbReader&) = delete;

    bool Listening() const { return pid_ > 0 && fs::exists(socket_); }
    // Pulls the reader out of the guest's USB port and plugs it in again.
    void Replug() const {
        if (pid_ > 0) kill(pid_, SIGUSR1);
    }
    const fs::path& Socket() const { return socket_; }
    // Ends the reader (it ends by itself when the guest powers off) and returns its exit status.
    int Stop() {
        if (pid_ <= 0) return code_;
        for (int i = 0; i < 200 && waitpid(pid_, &status_, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (waitpid(pid_, &status_, WNOHANG) == 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, &status_, 0);
        }
        code_ = WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
        pid_ = -1;
        return code_;
    }
    std::string Trace() const { return ReadFile(trace_); }
    std::string Flash() const { return ReadFile(flash_); }
    std::string Errors() const { return ReadFile(log_.string() + ".err"); }

private:
    fs::path socket_, trace_, flash_, log_;
    pid_t pid_ = -1;
    int status_ = 0;
    int code_ = -1;
};

// What one kestrel-isp run inside the guest printed.
struct GuestRun {
    std::string out;
    std::string err;
    int code = -1;
};

constexpr std::string_view ReplugRequest = "@@@ replug\n";

// The guest runs each command line with its output framed, so that the runs can be told apart on
// the one serial console. `replug` asks the host to pull the reader out and plug it in again, and
// waits until the kernel has given it a new address and its disks are back.
std::string GuestCommands(const std::vector<std::string>& lines, int disks) {
    std::string script = R"(run() {
  name=$1; shift
  "$@" >/tmp/out 2>/tmp/err; rc=$?
  echo "@@@ $name out"; cat /tmp/out; echo "@@@ $name err"; cat /tmp/err; echo "@@@ $name rc $rc"
}
replug() {
  for dev in /sys/bus/usb/devices/*-*; do case $dev in *:*) ;; *) break ;; esac; done
  old=$(cat $dev/devnum); echo '@@@ replug'; i=0
  while [ $i -lt 300 ]; do
    new=$(cat $dev/devnum 2>/dev/null)
    generic=$(ls -d /sys/block/sd*/device/scsi_generic/sg* 2>/dev/null | wc -l)
    [ -n "$new" ] && [ "$new" != "$old" ] && [ $generic -ge DISKS ] && break
    sleep 0.1; i=$((i+1))
  done
}
)";
    script.replace(script.find("DISKS"), 5, std::to_string(disks));
    for (const auto& line : lines) script += line + "\n";
    return script;
}

std::map<std::string, GuestRun> ParseGuestRuns(const std::string& console) {
    std::map<std::string, GuestRun> runs;
    std::istringstream lines(console);
    std::string line, name;
    std::string* into = nullptr;
    while (std::getline(lines, line)) {
        if (line.rfind("@@@ ", 0) == 0) {
            std::istringstream words(line.substr(4));
            std::string part;
            words >> name >> part;
            if (part == "out") into = &runs[name].out;
            else if (part == "err") into = &runs[name].err;
            else {
                words >> runs[name].code;
                into = nullptr;
            }
            continue;
        }
        if (line.rfind("kestrel-guest: end", 0) == 0) into = nullptr;
        if (into != nullptr) *into += line + "\n";
    }
    return runs;
}

struct Boot {
    int code = -1;
    std::string console;
    std::string log;
    std::map<std::string, GuestRun> runs;
};

// The vendor commands of a trace, as (slot, CDB, length, digest of the data sent). The emulated PC
// names the slot by its drive letter (slots lists the reader's letters in order), the USB reader
// by its logical unit.
std::vector<std::string> VendorCommands(const std::string& trace, const std::string& slots) {
    std::vector<std::string> out;
    for (const auto& line : PassThroughRequests(trace, "06")) {
        const auto slot = line.contains("drive") ? slots.find(line["drive"].get<std::string>())
                                                 : line["lun"].get<size_t>();
        out.push_back("slot " + std::to_string(slot) + " " + line["cdb"].get<std::string>() + " " +
                      std::to_string(line["length"].get<uint32_t>()) + " " + line.value("dataOutSha256", ""));
    }
    return out;
}

class KernelGuest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!OnPath("qemu-system-x86_64")) {
            skipReason_ = "qemu-system-x86_64 is not installed (scripts/setup.sh installs qemu-system-x86)";
            return;
        }
        if (!fs::exists(Bin / "kestrel-usb-reader")) {
            skipReason_ = "kestrel-usb-reader was not built (libusbredirparser-dev is missing)";
            return;
        }
        prepared_ = std::system(("'" + GuestScript.string() + "' prepare '" + GuestCache.string() + "'").c_str()) == 0;
    }

    void SetUp() override {
        if (!skipReason_.empty()) GTEST_SKIP() << skipReason_;
        ASSERT_TRUE(prepared_) << "the guest kernel could not be prepared (see the output above)";
    }

    // A working directory of the demo set (DEVICE.TXT, SERIAL.TXT, DEMO.BIN ...).
    fs::path DemoWork(const std::string& name) {
        const fs::path dir = temp.Path() / name;
        fs::create_directories(dir);
        EXPECT_EQ(RunProgram({(Bin / "kestrel-demo-images").string(), dir.string()}, temp.Path(), name).code, 0);
        return dir;
    }

    fs::path WriteScenario(const std::string& name, const json& scenario) {
        return temp.Write(name, scenario.dump());
    }

    ProcessRun Emulate(const fs::path& scenario, const fs::path& work, const std::string& name,
                const std::vector<std::string>& actions) {
        std::vector<std::string> argv{(Bin / "kestrel-isp").string(), "--emulate", scenario.string(), "--workdir",
                                      work.string(), "--trace", (temp.Path() / (name + ".trace")).string()};
        argv.insert(argv.end(), actions.begin(), actions.end());
        return RunProgram(argv, temp.Path(), name);
    }

    Boot BootGuest(const std::vector<std::string>& commandLines, const fs::path& files,
                   const std::vector<const UsbReader*>& readers, int disks, const std::string& scsiDisk = "") {
        const fs::path commands = temp.Write("commands.sh", GuestCommands(commandLines, disks));
        std::vector<std::string> argv{GuestScript.string(), "boot", GuestCache.string(),
                                      "--program", (Bin / "kestrel-isp").string(),
                                      "--files", files.string(),
                                      "--disks", std::to_string(disks),
                                      "--rtc", std::string(GuestDate) + "T12:00:00"};
        for (const auto* reader : readers) {
            argv.push_back("--usb-redir");
            argv.push_back(reader->Socket().string());
        }
        if (!scsiDisk.empty()) {
            argv.push_back("--scsi-disk");
            argv.push_back(scsiDisk);
        }
        argv.push_back("--");
        argv.push_back(commands.string());
        // The guest runs on its own; each re-plug it asks for on its console is done here.
        const fs::path out = temp.Path() / "guest.out", err = temp.Path() / "guest.err";
        const pid_t guest = Start(argv, out, err);
        int code = -1;
        size_t replugs = 0;
        while (guest > 0) {
            int status = 0;
            const pid_t done = waitpid(guest, &status, WNOHANG);
            const std::string console = ReadFile(out);
            size_t asked = 0;
            for (size_t at = console.find(ReplugRequest); at != std::string::npos;
                 at = console.find(ReplugRequest, at + 1))
                ++asked;
            for (; replugs < asked; ++replugs)
                for (const auto* reader : readers) reader->Replug();
            if (done == guest) {
                code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        const std::string console = ReadFile(out);
        return Boot{code, console, ReadFile(err), ParseGuestRuns(console)};
    }

    static std::string Describe(const Boot& boot) { return "guest console:\n" + boot.console + "\n" + boot.log; }

    TempDir temp;
    static inline std::string skipReason_;
    static inline bool prepared_ = false;
};

TEST_F(KernelGuest, FindsReportsVerifiesAndProgramsAReaderThroughUsbStorageAndSg) {
    const fs::path hostWork = DemoWork("host-work");
    const fs::path guestWork = DemoWork("guest-work");
    const std::string serialBefore = ReadFile(guestWork / "SERIAL.TXT");
    // The reader's flash holds the demo image as it is, so that a verify of it succeeds; the
    // program run after it then writes the personalised image. On the guest the reader is the
    // only SCSI disk, so its slot is C.
    const fs::path scenario = WriteScenario(
        "reader.json", {{"os", "linux"}, {"date", GuestDate}, {"disks", json::array()},
                        {"readers", {{{"slots", {"C"}}, {"serial", "000000000001"},
                                      {"flash", (guestWork / "DEMO.BIN").string()}}}}});

    const ProcessRun hostDevices = Emulate(scenario, hostWork, "host-devices", {"devices"});
    const ProcessRun hostJob = Emulate(scenario, hostWork, "host-job", {"verify", "program"});
    ASSERT_EQ(hostJob.code, 0) << hostJob.out << hostJob.err;

    UsbReader reader(scenario, temp.Path(), "reader");
    ASSERT_TRUE(reader.Listening()) << reader.Errors();
    const Boot boot = BootGuest({"run devices kestrel-isp devices", "run job kestrel-isp verify program",
                                 "run serial sh -c 'cat SERIAL.TXT; echo'",
                                 "run loader kestrel-isp devices", "replug", "run replugged kestrel-isp devices"},
                                guestWork, {&reader}, 1);
    EXPECT_EQ(reader.Stop(), 0) << reader.Errors();
    ASSERT_EQ(boot.code, 0) << Describe(boot);
    ASSERT_TRUE(boot.runs.count("job")) << Describe(boot);

    // The same device table and the same job report, boxes and counters as on the emulated PC.
    EXPECT_EQ(boot.runs.at("devices").code, 0) << Describe(boot);
    EXPECT_EQ(boot.runs.at("devices").out, hostDevices.out);
    EXPECT_EQ(boot.runs.at("job").code, 0) << Describe(boot);
    EXPECT_EQ(boot.runs.at("job").out, hostJob.out);
    EXPECT_EQ(boot.runs.at("job").err, hostJob.err);
    EXPECT_NE(boot.runs.at("job").out.find("Success Number Of ISP: 1"), std::string::npos);

    // SERIAL.TXT moved on once, as on the emulated PC.
    const std::string serialAfter = boot.runs.at("serial").out;
    EXPECT_NE(serialAfter, serialBefore);
    EXPECT_EQ(serialAfter, ReadFile(hostWork / "SERIAL.TXT") + "\n");

    // The reader received the same vendor commands and the same data as on the emulated PC.
    const std::string usbTrace = reader.Trace();
    auto expected = VendorCommands(ReadFile(temp.Path() / "host-devices.trace"), "C");
    const auto job = VendorCommands(ReadFile(temp.Path() / "host-job.trace"), "C");
    expected.insert(expected.end(), job.begin(), job.end());
    const auto received = VendorCommands(usbTrace, "C");
    ASSERT_GE(received.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(received.begin(), received.begin() + static_cast<std::ptrdiff_t>(expected.size())),
              expected);

    // Its flash holds the personalised image that the program run sent.
    const auto programs = PassThroughRequests(usbTrace, "06b1");
    ASSERT_EQ(programs.size(), 1u);
    const uint32_t imageLength = programs[0]["length"];
    const std::string flash = reader.Flash();
    ASSERT_GE(flash.size(), imageLength);
    EXPECT_EQ(platform::Sha256Hex(reinterpret_cast<const uint8_t*>(flash.data()), imageLength),
              programs[0]["dataOutSha256"]);
    EXPECT_NE(flash.substr(0, imageLength), ReadFile(guestWork / "DEMO.BIN").substr(0, imageLength));

    // Started again while the reader still runs its ISP loader, the program finds no reader: the
    // loader leaves the information read unanswered, the kernel gives up on it after its timeout
    // and resets the device, and the operator is told to plug the reader out first.
    const GuestRun& loader = boot.runs.at("loader");
    EXPECT_NE(loader.out.find("deviceCount: 0"), std::string::npos) << loader.out;
    EXPECT_NE((loader.out + loader.err).find("Device Not Ready"), std::string::npos) << loader.out << loader.err;
    const auto lines = JsonLines(usbTrace);
    auto via = [](const char* kind) { return [kind](const json& line) { return line["via"] == kind; }; };
    const auto replug = std::find_if(lines.begin(), lines.end(), via("replug"));
    ASSERT_NE(replug, lines.end());
    const auto unanswered = std::find_if(std::make_reverse_iterator(replug), lines.rend(), [](const json& line) {
        return line.value("cdb", "").rfind("0605", 0) == 0;
    });
    ASSERT_NE(unanswered, lines.rend());
    EXPECT_FALSE((*unanswered)["ok"].get<bool>());
    EXPECT_TRUE(std::any_of(unanswered.base(), replug, via("reset"))) << "the information read is followed by a reset";

    // Pulled out and plugged in again, the reader is back in its main code and found as before.
    EXPECT_EQ(boot.runs.at("replugged").out, hostDevices.out) << Describe(boot);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), via("replug")), 1);
}

TEST_F(KernelGuest, GivesATwoSlotReaderTheLettersAfterAnOrdinaryDiskAndSkipsTheDisk) {
    const fs::path hostWork = DemoWork("host-work");
    const fs::path guestWork = DemoWork("guest-work");
    // The ordinary disk is the guest's first SCSI disk (C); the reader's slots come after it.
    const fs::path scenario = WriteScenario(
        "reader.json", {{"os", "linux"}, {"date", GuestDate}, {"disks", {"C"}},
                        {"readers", {{{"slots", {"D", "E"}}, {"serial", "000000000007"}}}}});
    const ProcessRun hostDevices = Emulate(scenario, hostWork, "host-devices", {"devices"});
    const ProcessRun hostJob = Emulate(scenario, hostWork, "host-job", {"program"});
    ASSERT_EQ(hostJob.code, 0) << hostJob.out << hostJob.err;

    const fs::path disk = temp.Path() / "disk.img";
    fs::resize_file(temp.Write("disk.img", ""), 4 << 20);
    UsbReader reader(scenario, temp.Path(), "reader");
    ASSERT_TRUE(reader.Listening()) << reader.Errors();
    const Boot boot = BootGuest({"run devices kestrel-isp devices", "run job kestrel-isp program"}, guestWork,
                                {&reader}, 3, disk.string());
    EXPECT_EQ(reader.Stop(), 0) << reader.Errors();
    ASSERT_EQ(boot.code, 0) << Describe(boot);
    ASSERT_TRUE(boot.runs.count("job")) << Describe(boot);

    EXPECT_EQ(boot.runs.at("devices").code, 0) << Describe(boot);
    EXPECT_EQ(boot.runs.at("devices").out, hostDevices.out);
    EXPECT_NE(hostDevices.out.find("deviceCount: 1"), std::string::npos);
    EXPECT_NE(hostDevices.out.find("driveLetters: DE"), std::string::npos);
    EXPECT_NE(hostDevices.out.find("slotCount: 2"), std::string::npos);

    // The program run goes to the reader's first slot, through that logical unit's own generic node.
    EXPECT_EQ(boot.runs.at("job").code, 0) << Describe(boot);
    EXPECT_EQ(boot.runs.at("job").out, hostJob.out);
    auto expected = VendorCommands(ReadFile(temp.Path() / "host-devices.trace"), "DE");
    const auto job = VendorCommands(ReadFile(temp.Path() / "host-job.trace"), "DE");
    expected.insert(expected.end(), job.begin(), job.end());
    EXPECT_EQ(VendorCommands(reader.Trace(), "DE"), expected);
}

} // namespace
} // namespace kestrel::testing
