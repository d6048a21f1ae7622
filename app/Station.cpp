#include "app/Station.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>
#include <thread>

#include "app/MainWindow.h"
#include "app/Session.h"
#include "app/Texts.h"
#include "device/ActiveTransport.h"
#include "device/FieldText.h"
#include "ui/NullUi.h"
#include "ui/ProgressBar.h"

namespace kestrel::app {
namespace {

// A socket's Ui: the job's boxes become the socket's text and its status bar the socket's progress;
// nothing waits for an operator. What start-up shows before the job is not the socket's business.
class SocketUi : public ui::NullUi {
public:
    explicit SocketUi(std::function<void(int percent)> progress) : progress_(std::move(progress)) {}

    void StartJob() { inJob_ = true; }
    const std::vector<std::string>& Boxes() const { return boxes_; }

    void MessageBox(ui::BoxKind, const std::string&, const std::string& text) override {
        if (inJob_) boxes_.push_back(text);
    }
    void StatusSetRange(uint16_t low, uint16_t high) override { bar_.SetRange(low, high); }
    void StatusSetStep(int step) override { bar_.SetStep(step); }
    void StatusStepIt() override {
        bar_.StepIt();
        if (inJob_ && bar_.high > bar_.low) progress_((bar_.position - bar_.low) * 100 / (bar_.high - bar_.low));
    }

private:
    std::function<void(int)> progress_;
    ui::ProgressBar bar_;
    std::vector<std::string> boxes_;
    bool inJob_ = false;
};

// A socket is known by the drive letter of its reader's first slot: on the emulated machine the
// letters follow the readers' places in the scenario, and a reader that stops answering for a
// while (a loader left running) keeps its socket when it is found again.
std::string SocketName(uint8_t letter) { return std::string(1, static_cast<char>(letter)) + ":"; }

} // namespace

const char* PhaseName(SocketState::Phase phase) {
    switch (phase) {
    case SocketState::Phase::Waiting: return "waiting";
    case SocketState::Phase::Programming: return "programming";
    case SocketState::Phase::Passed: return "passed";
    case SocketState::Phase::Failed: return "failed";
    }
    return "";
}

Station::Station(platform::Platform& platform, Options options, Changed changed)
    : platform_(platform), options_(std::move(options)), changed_(std::move(changed)) {
    // The run's id in the history: when the bench started (UTC) and a random part, so that two
    // benches started in the same second on one line stay apart.
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    char random[16];
    std::snprintf(random, sizeof random, "%08x", static_cast<unsigned>(std::random_device{}()));
    runId_ = std::string(stamp) + "-" + random;
}

std::optional<std::string> Station::Refusal(platform::Platform& platform) {
    const auto os = DetectOsKind(platform.GetVersion());
    const device::DriverChoice plain{};
    const auto kind = device::ActiveTransport(os, plain);
    if (kind != device::TransportKind::NtPassThrough) return std::string(texts::StationNeedsPassThrough);
    return std::nullopt;
}

void Station::Publish(const SocketState& state) {
    // Called with mutex_ held: one change at a time, in the order they happened.
    if (changed_) changed_(state);
}

void Station::ProgramNewReaders() {
    // The bench as it is now, seen by a session of its own that shows nothing.
    ui::NullUi quiet;
    Session scan(platform_, quiet, options_.workDir);
    MainWindow window(scan);
    if (!window.OnInit()) return;
    const auto table = scan.device.table;
    window.OnClose();
    // A programmed reader often stays in its loader, which does not answer discovery, until it is
    // unplugged: its socket counts as taken as long as its drive is there.
    const uint32_t drives = platform_.GetLogicalDrives();

    struct Job {
        uint8_t socket; // the letter of the reader's first slot
        std::string serial;
    };
    std::vector<Job> jobs;
    {
        std::lock_guard lock(mutex_);
        std::map<uint8_t, std::string> present;
        for (int i = 0; i < table.deviceCount; ++i) {
            const auto& record = table.records[static_cast<size_t>(i)];
            if (!record.present || record.slotCount == 0) continue;
            const uint8_t letter = record.driveLetters[0];
            const std::string serial = device::FieldText(record.stringSerial);
            present[letter] = serial;
            auto& state = sockets_[letter];
            state.socket = SocketName(letter);
            if (auto done = programmed_.find(letter); done != programmed_.end() && done->second == serial) continue;
            state.readerSerial = serial;
            state.phase = SocketState::Phase::Programming;
            state.percent = 0;
            state.serialWritten.clear();
            state.text.clear();
            Publish(state);
            jobs.push_back({letter, serial});
        }
        // A reader that left may be programmed again when it comes back; its socket waits for one.
        for (auto it = programmed_.begin(); it != programmed_.end();) {
            const bool driveThere = it->first >= 'A' && it->first <= 'Z' && (drives & (1u << (it->first - 'A'))) != 0;
            const bool same = present.count(it->first) != 0 ? present[it->first] == it->second : driveThere;
            if (!same) {
                auto& state = sockets_[it->first];
                state.phase = SocketState::Phase::Waiting;
                state.readerSerial.clear();
                Publish(state);
                it = programmed_.erase(it);
            } else {
                ++it;
            }
        }
    }
    std::vector<std::thread> threads;
    threads.reserve(jobs.size());
    for (const auto& job : jobs) threads.emplace_back([this, job] { RunJob(job.socket, job.serial); });
    for (auto& thread : threads) thread.join();
}

void Station::RunJob(uint8_t socket, const std::string& readerSerial) {
    SocketUi ui([this, socket](int percent) {
        std::lock_guard lock(mutex_);
        auto& state = sockets_[socket];
        if (state.percent == percent) return;
        state.percent = percent;
        Publish(state);
    });
    Session session(platform_, ui, options_.workDir);
    session.history = options_.history;
    if (session.history) {
        session.history->socket = SocketName(socket);
        session.history->runId = runId_;
    }
    MainWindow window(session);
    bool succeeded = false;
    if (window.OnInit()) {
        // The socket's reader in this session's own table: the one on the socket's first drive.
        const auto& table = session.device.table;
        for (int i = 0; i < table.deviceCount; ++i) {
            if (table.records[static_cast<size_t>(i)].driveLetters[0] != socket) continue;
            window.SelectReaderAt(i);
            window.OnIspEna();
            ui.StartJob();
            window.OnIsp();
            succeeded = session.window.lastJobSucceeded;
            break;
        }
        window.OnClose();
    }
    std::lock_guard lock(mutex_);
    auto& state = sockets_[socket];
    state.readerSerial = readerSerial;
    state.phase = succeeded ? SocketState::Phase::Passed : SocketState::Phase::Failed;
    state.serialWritten = succeeded ? session.update.serialNumberWritten : std::string();
    state.text.clear();
    for (const auto& box : ui.Boxes()) state.text += (state.text.empty() ? "" : "\n") + box;
    if (!succeeded && ui.Boxes().empty()) state.text = session.log.text;
    succeeded ? ++state.passed : ++state.failed;
    programmed_[socket] = readerSerial;
    Publish(state);
}

void Station::Run(const std::atomic<bool>& stop, bool untilIdle) {
    while (!stop.load()) {
        ProgramNewReaders();
        if (untilIdle) return;
        for (int waited = 0; waited < 1000 && !stop.load(); waited += 50)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

std::vector<SocketState> Station::Sockets() const {
    std::lock_guard lock(mutex_);
    std::vector<SocketState> list;
    for (const auto& [name, state] : sockets_) list.push_back(state);
    return list;
}

int Station::Passed() const {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const auto& [name, state] : sockets_) n += state.passed;
    return n;
}

int Station::Failed() const {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const auto& [name, state] : sockets_) n += state.failed;
    return n;
}

} // namespace kestrel::app
