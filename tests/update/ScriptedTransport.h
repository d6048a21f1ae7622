#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "device/Transport.h"
#include "platform/Platform.h"
#include "tests/support/RecordingUi.h"
#include "ui/UpdateLog.h"
#include "update/IspSequences.h"

namespace kestrel::testing {

// What a scripted transport does differently from a healthy reader.
struct TransportScript {
    bool beginRunFails = false;
    // Command name -> the 1-based occurrences of it that fail at the transport.
    std::map<std::string, std::set<int>> fail{};
    // Command name -> the loader's answers to GetIspStatus after that command, used in order;
    // afterwards the loader answers naturally (9c, a5, 5a).
    std::map<std::string, std::deque<uint8_t>> status{};
};

// A transport that plays a script and writes every call into a shared event list, so the order
// of commands, waits and the release can be checked together.
class ScriptedTransport : public device::Transport {
public:
    ScriptedTransport(device::TransportKind kind, TransportScript script, std::vector<std::string>& events,
                      ui::UpdateLog& log)
        : kind_(kind), script_(std::move(script)), events_(events), log_(log) {}

    device::TransportKind Kind() const override { return kind_; }
    device::OpenResult OpenTransport() override { return device::OpenResult::Opened; }
    uint8_t GetDeviceCount() override { return 1; }
    uint8_t GetSlotCount() override { return 1; }
    device::DiscoveryResult DiscoverDevices(const device::InquiryIdentities&, const device::DiscoveryOptions&) override {
        return device::DiscoveryResult::Found;
    }
    void CloseTransport() override {}

    bool EnterIsp() override { return Command("EnterIsp", "EnterIsp"); }
    bool GetIspStatus(uint8_t& status) override {
        if (!Command("GetIspStatus", "GetIspStatus")) return false;
        auto& answers = script_.status[lastCommand_];
        if (!answers.empty()) {
            status = answers.front();
            answers.pop_front();
        } else {
            status = lastCommand_ == "EnterIsp" ? 0x9C : lastCommand_ == "ProgramCode" ? 0xA5 : 0x5A;
        }
        return true;
    }
    bool TransferCode(device::TransferMode mode, const uint8_t* image, uint32_t imageLength,
                      uint32_t transferLength) override {
        const std::string name = mode == device::TransferMode::Program ? "ProgramCode" : "VerifyCode";
        transferredFrom = image;
        return Command(name, name + " " + std::to_string(imageLength) + " " + std::to_string(transferLength));
    }

    const uint8_t* transferredFrom = nullptr;

protected:
    bool StartRun() override {
        events_.push_back("BeginRun");
        if (script_.beginRunFails) log_.AppendLine("ERROR: Access Disk Drive Failed!!!");
        return !script_.beginRunFails;
    }
    void EndRun() override { events_.push_back("EndRun"); }

private:
    bool Command(const std::string& name, const std::string& event) {
        events_.push_back(event);
        const int occurrence = ++counts_[name];
        if (name != "GetIspStatus") lastCommand_ = name;
        return script_.fail[name].count(occurrence) == 0;
    }

    device::TransportKind kind_;
    TransportScript script_;
    std::vector<std::string>& events_;
    ui::UpdateLog& log_;
    std::map<std::string, int> counts_;
    std::string lastCommand_;
};

// A platform whose only used service is the wait; waits go to the shared event list.
class SleepRecordingPlatform : public platform::Platform {
public:
    explicit SleepRecordingPlatform(std::vector<std::string>& events) : events_(events) {}
    platform::OsVersion GetVersion() override { return {}; }
    platform::LocalDate GetLocalDate() override { return {}; }
    void Sleep(uint32_t milliseconds) override { events_.push_back("Sleep " + std::to_string(milliseconds)); }
    void ConsoleLine(std::string_view) override {}
    uint32_t GetLogicalDrives() override { return 0; }
    platform::Handle CreateFile(std::string_view, uint32_t, uint32_t, uint32_t) override { return platform::InvalidHandle; }
    bool DeviceIoControl(platform::Handle, uint32_t, const uint8_t*, uint32_t, uint8_t*, uint32_t, uint32_t*) override {
        return false;
    }
    void CloseHandle(platform::Handle) override {}
    platform::Handle RegOpenKey(std::string_view) override { return platform::InvalidHandle; }
    bool RegQueryValue(platform::Handle, std::string_view, uint8_t*, uint32_t*) override { return false; }
    void RegCloseKey(platform::Handle) override {}
    platform::Handle LoadLibrary(std::string_view) override { return platform::InvalidHandle; }
    bool HasProcedure(platform::Handle, std::string_view) override { return false; }
    void FreeLibrary(platform::Handle) override {}
    uint32_t GetAspi32SupportInfo() override { return 0; }
    uint8_t SendAspi32Command(std::unique_ptr<platform::AspiRequest>) override { return 0; }

private:
    std::vector<std::string>& events_;
};

// A recording window that also notes whether the status window was still visible when a box
// appeared.
class SequenceUi : public RecordingUi {
public:
    int boxesOverVisibleWindow = 0;
    std::vector<int> steps;

    void MessageBox(ui::BoxKind kind, const std::string& caption, const std::string& text) override {
        if (statusVisible) ++boxesOverVisibleWindow;
        RecordingUi::MessageBox(kind, caption, text);
    }
    void StatusStepIt() override {
        steps.push_back(bar.step);
        RecordingUi::StatusStepIt();
    }
};

// Everything one sequence run needs, with a transport of the given kind playing the script.
struct SequenceRig {
    explicit SequenceRig(device::TransportKind kind = device::TransportKind::NtPassThrough, TransportScript script = {})
        : transport(kind, std::move(script), events, log) {
        log.text = "\nearlier line";
        update.counters = {5, 2, 3};
    }

    update::SequenceContext Context() { return {transport, platform, ui, log, update}; }

    // The log as it should read after the run: what it held before plus these lines.
    std::string LogWith(const std::vector<std::string>& lines) const {
        std::string text = "\nearlier line";
        for (const auto& line : lines) text += "\n" + line;
        return text;
    }
    // How many events start with this text ("ProgramCode" counts every ProgramCode).
    int Count(const std::string& prefix) const {
        int n = 0;
        for (const auto& e : events) n += e.rfind(prefix, 0) == 0;
        return n;
    }

    std::vector<std::string> events;
    ui::UpdateLog log;
    update::UpdateState update;
    SequenceUi ui;
    SleepRecordingPlatform platform{events};
    ScriptedTransport transport;
};

} // namespace kestrel::testing
