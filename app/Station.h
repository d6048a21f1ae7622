#pragma once
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/JobHistory.h"
#include "platform/Platform.h"

namespace kestrel::app {

// What one socket of the bench shows: the reader in it and how its job stands.
struct SocketState {
    enum class Phase { Waiting, Programming, Passed, Failed };
    std::string socket;       // where the reader sits: its first slot's drive letter ("E:")
    std::string readerSerial; // the reader's USB serial string
    Phase phase = Phase::Waiting;
    int percent = 0;            // while programming: the status bar's position
    std::string serialWritten;  // passed: the serial number written
    std::string text;           // failed: the texts of the job's boxes, one per line
    int passed = 0;             // this socket's tallies
    int failed = 0;
};

const char* PhaseName(SocketState::Phase phase);

// The production bench: every reader present is programmed at once, each in a session of its own
// (its own transports, selection, report and boxes) on a thread of its own, sharing the platform,
// the working directory (so the serial numbers come from one counter, reserved per job) and the
// job history. A reader is programmed once until it leaves the bench. Boxes do not stop the bench:
// they become their socket's text.
class Station {
public:
    struct Options {
        std::filesystem::path workDir;
        std::optional<HistorySettings> history;
    };
    using Changed = std::function<void(const SocketState&)>;

    // changed is called (from the jobs' threads, one call at a time) whenever a socket changes.
    Station(platform::Platform& platform, Options options, Changed changed);

    // Why this machine cannot run a bench, or nothing. Only the pass-through line addresses each
    // reader on its own (a drive letter per slot): the self driver's requests name no reader, a port
    // driver is one handle that a single opener holds, and the ASPI scan reads every reader's block
    // from target 0 of its adapter.
    static std::optional<std::string> Refusal(platform::Platform& platform);

    // Looks for the readers, starts a job for each one that has not been programmed since it came,
    // and returns once every job has ended. A reader that is no longer there may be programmed again
    // when it comes back.
    void ProgramNewReaders();

    // The bench at work: ProgramNewReaders, then a look for new readers once a second, until stop
    // is set (running jobs always finish first) or, with untilIdle, after the first pass.
    void Run(const std::atomic<bool>& stop, bool untilIdle);

    // The sockets in the order of their names, with their tallies.
    std::vector<SocketState> Sockets() const;
    int Passed() const;
    int Failed() const;
    // This bench run's id, written with each job's history row beside its socket.
    const std::string& RunId() const { return runId_; }

private:
    void RunJob(uint8_t socket, const std::string& readerSerial);
    void Publish(const SocketState& state);

    platform::Platform& platform_;
    Options options_;
    Changed changed_;
    std::string runId_;
    mutable std::mutex mutex_;
    // By the drive letter of the reader's first slot.
    std::map<uint8_t, SocketState> sockets_;
    // The readers programmed since they came: their socket and serial string.
    std::map<uint8_t, std::string> programmed_;
};

} // namespace kestrel::app
