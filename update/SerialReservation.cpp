#include "update/SerialReservation.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "platform/OperatorFile.h"
#include "update/SerialNumber.h"
#include "update/Texts.h"

namespace kestrel::update {
namespace {

constexpr std::string_view Header = "kestrel serial numbers 1";
constexpr std::string_view End = "end";
constexpr uint32_t CounterWrap = 0x10000;

// The critical section of the folder's lock, left on every exit.
class Section {
public:
    explicit Section(platform::SharedLockFile& lock) : lock_(lock), held_(lock.Lock()) {}
    ~Section() {
        if (held_) lock_.Unlock();
    }
    Section(const Section&) = delete;
    Section& operator=(const Section&) = delete;
    bool Held() const { return held_; }

private:
    platform::SharedLockFile& lock_;
    bool held_;
};

std::unique_ptr<platform::SharedLockFile> OpenLock(const std::filesystem::path& workDir) {
    std::string error;
    auto lock = platform::SharedLockFile::Open(workDir / SerialLockFileName, error);
    return lock ? std::make_unique<platform::SharedLockFile>(std::move(*lock)) : nullptr;
}

// Entries whose job died are kept as used; entries behind the counter can never be given out again
// (numbers are only taken from the counter on) and go.
void Tidy(std::vector<SerialEntry>& entries, const platform::SharedLockFile& lock, const SerialCounter& counter) {
    for (auto& e : entries) {
        if (e.state == SerialEntry::State::Reserved && !lock.SlotHeldElsewhere(e.slot)) e.state = SerialEntry::State::Used;
    }
    std::erase_if(entries, [&](const SerialEntry& e) {
        return e.state == SerialEntry::State::Used && e.pc == counter.pc && IsBehind(e.cnt, counter.cnt);
    });
}

// SERIAL.TXT as it is now, read without a box; nullopt when it cannot be read as a counter.
std::optional<SerialCounter> CurrentCounter(const std::filesystem::path& workDir, const SerialCounter& held) {
    const auto file = platform::ReadOperatorFile(workDir / SerialFileName);
    if (!file) return std::nullopt;
    SerialCounter counter = held;
    if (!ParseSerialCounter(file->bytes, counter)) return std::nullopt;
    return counter;
}

} // namespace

bool IsBehind(uint32_t cnt, uint32_t counter) {
    const uint32_t distance = (counter + CounterWrap - cnt) % CounterWrap;
    return distance >= 1 && distance <= CounterWrap / 2;
}

std::optional<std::vector<SerialEntry>> ParseSerialEntries(const std::string& text) {
    std::vector<SerialEntry> entries;
    if (text.find_first_not_of(" \n") == std::string::npos) return entries; // a new, empty list
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != Header) return std::nullopt;
    while (std::getline(in, line)) {
        // Behind "end" may lie the tail of a longer list that an in-place rewrite has not cut yet.
        if (line == End) return entries;
        SerialEntry e;
        unsigned pc = 0, cnt = 0;
        int slot = 0;
        char state = 0;
        char extra = 0;
        if (std::sscanf(line.c_str(), "%x %x %d %c %c", &pc, &cnt, &slot, &state, &extra) != 4 || pc > 0xFF ||
            cnt > 0xFFFF || slot < 0 || slot >= platform::SharedLockFile::SlotCount || (state != 'r' && state != 'u')) {
            return std::nullopt;
        }
        e.pc = pc;
        e.cnt = cnt;
        e.slot = slot;
        e.state = state == 'r' ? SerialEntry::State::Reserved : SerialEntry::State::Used;
        entries.push_back(e);
    }
    return std::nullopt; // cut short: no "end"
}

std::string SerialEntriesText(const std::vector<SerialEntry>& entries) {
    std::string text(Header);
    text += '\n';
    for (const auto& e : entries) {
        char line[48];
        std::snprintf(line, sizeof line, "%x %x %d %c\n", e.pc, e.cnt, e.slot,
                      e.state == SerialEntry::State::Reserved ? 'r' : 'u');
        text += line;
    }
    text += End;
    text += '\n';
    return text;
}

std::optional<SerialReservation> SerialReservation::Take(const std::filesystem::path& workDir, SerialCounter& counter,
                                                         ui::Ui& ui, ui::UpdateLog& log) {
    auto refuse = [&]() -> std::optional<SerialReservation> {
        ui::ShowErrorAndLog(ui, log, texts::CannotSaveSerial);
        return std::nullopt;
    };
    auto lock = OpenLock(workDir);
    if (!lock) {
        // A folder where no lock can be made: SERIAL.TXT's own complaint comes first.
        if (!ReadSerialCounter(workDir, counter, ui, log)) return std::nullopt;
        return refuse();
    }
    Section section(*lock);
    if (!section.Held()) return refuse();
    if (!ReadSerialCounter(workDir, counter, ui, log)) return std::nullopt;

    const auto text = lock->ReadText();
    auto entries = text ? ParseSerialEntries(*text) : std::nullopt;
    if (!entries) return refuse();
    Tidy(*entries, *lock, counter);

    uint32_t cnt = counter.cnt;
    for (uint32_t tried = 0; tried < CounterWrap; ++tried, cnt = NextSerialCount(cnt)) {
        const bool taken = std::any_of(entries->begin(), entries->end(),
                                       [&](const SerialEntry& e) { return e.pc == counter.pc && e.cnt == cnt; });
        if (!taken) break;
    }
    const auto slot = lock->TakeSlot();
    if (!slot) return refuse();
    entries->push_back({.pc = counter.pc, .cnt = cnt, .slot = *slot, .state = SerialEntry::State::Reserved});

    // SERIAL.TXT must take the number on when the job succeeds: a counter that cannot be saved (a
    // read-only file or folder, a full disk) refuses the job now, before anything is sent. The probe
    // stores the text it read, so the counter itself does not change.
    const auto current = platform::ReadOperatorFile(workDir / SerialFileName);
    if (!current || !platform::SaveOperatorFile(workDir / SerialFileName, current->bytes) ||
        !lock->WriteText(SerialEntriesText(*entries))) {
        lock->ReleaseSlot(*slot);
        return refuse();
    }
    counter.cnt = cnt;
    return SerialReservation(workDir, std::move(lock), *slot, counter.pc, cnt);
}

SerialReservation::SerialReservation(SerialReservation&& other) noexcept
    : workDir_(std::move(other.workDir_)), lock_(std::move(other.lock_)), slot_(other.slot_), pc_(other.pc_),
      cnt_(other.cnt_) {}

SerialReservation& SerialReservation::operator=(SerialReservation&& other) noexcept {
    if (this != &other) {
        GiveBack();
        workDir_ = std::move(other.workDir_);
        lock_ = std::move(other.lock_);
        slot_ = other.slot_;
        pc_ = other.pc_;
        cnt_ = other.cnt_;
    }
    return *this;
}

SerialReservation::~SerialReservation() { GiveBack(); }

void SerialReservation::GiveBack() { Settle(false); }

void SerialReservation::Skip() { Settle(true); }

void SerialReservation::Settle(bool used) {
    if (!lock_) return;
    {
        Section section(*lock_);
        // Should the list not be rewritten, the entry stays reserved by this slot; once the slot is
        // released below, the next job takes it for a dead job's and keeps the number as used.
        if (section.Held()) {
            const auto text = lock_->ReadText();
            if (auto entries = text ? ParseSerialEntries(*text) : std::nullopt) {
                for (auto it = entries->begin(); it != entries->end(); ++it) {
                    if (it->slot != slot_ || it->pc != pc_ || it->cnt != cnt_ || it->state != SerialEntry::State::Reserved)
                        continue;
                    if (used) it->state = SerialEntry::State::Used;
                    else entries->erase(it);
                    break;
                }
                lock_->WriteText(SerialEntriesText(*entries));
            }
        }
    }
    lock_->ReleaseSlot(slot_);
    lock_.reset();
}

bool SerialReservation::Written(SerialCounter& counter, ui::Ui& ui) {
    if (!lock_) return false;
    bool saved = false;
    {
        Section section(*lock_);
        const auto text = section.Held() ? lock_->ReadText() : std::nullopt;
        auto entries = text ? ParseSerialEntries(*text) : std::nullopt;
        const auto current = CurrentCounter(workDir_, counter);
        if (entries && current) {
            SerialCounter next = *current;
            // The counter moves past the number written, never back: a later number written first has
            // moved it further already. A counter given another PC meanwhile is left as it is.
            if (next.pc == pc_ && IsBehind(next.cnt, NextSerialCount(cnt_))) next.cnt = NextSerialCount(cnt_);
            saved = platform::SaveOperatorFile(workDir_ / SerialFileName, SerialFileText(next));
            for (auto it = entries->begin(); it != entries->end(); ++it) {
                if (it->slot != slot_ || it->pc != pc_ || it->cnt != cnt_ || it->state != SerialEntry::State::Reserved)
                    continue;
                if (saved) entries->erase(it);
                else it->state = SerialEntry::State::Used;
                break;
            }
            if (saved) {
                counter = next;
                Tidy(*entries, *lock_, counter);
            }
            lock_->WriteText(SerialEntriesText(*entries));
        }
    }
    lock_->ReleaseSlot(slot_);
    lock_.reset();
    if (!saved) ui::ShowError(ui, texts::CannotSaveSerial);
    return saved;
}

bool AdvanceSerialCounterLocked(const std::filesystem::path& workDir, SerialCounter& counter, ui::Ui& ui) {
    auto lock = OpenLock(workDir);
    std::optional<Section> section;
    if (lock) section.emplace(*lock);
    if (section && section->Held()) {
        // Read, move on and store in one critical section, from the value the file holds now.
        counter = CurrentCounter(workDir, counter).value_or(counter);
        return AdvanceSerialCounter(workDir, counter, ui);
    }
    // Without the lock nothing is stored; the advanced value stays in memory, as after a failed save.
    counter.cnt = NextSerialCount(counter.cnt);
    ui::ShowError(ui, texts::CannotSaveSerial);
    return false;
}

} // namespace kestrel::update
