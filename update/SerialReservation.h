#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/SharedLockFile.h"
#include "ui/Ui.h"
#include "ui/UpdateLog.h"
#include "update/UpdateState.h"

namespace kestrel::update {

// Beside SERIAL.TXT: the lock that every job of the folder takes to give out numbers, and the list
// of numbers given out and not yet settled.
inline constexpr std::string_view SerialLockFileName = "SERIAL.TXT.lock";

// One number of the list: reserved by a live job (its holder slot is locked), or possibly in a
// reader already (its job sent the image and failed, died, or could not save SERIAL.TXT), and
// therefore never to be given out again.
struct SerialEntry {
    enum class State { Reserved, Used };
    uint32_t pc = 0;
    uint32_t cnt = 0;
    int slot = 0;
    State state = State::Reserved;
};

// The list's text: a header line, one line per entry ("PC CNT SLOT r|u" in hex, hex, decimal), then
// "end". An empty text is an empty list; anything else that does not read so is nullopt.
std::optional<std::vector<SerialEntry>> ParseSerialEntries(const std::string& text);
std::string SerialEntriesText(const std::vector<SerialEntry>& entries);

// Whether cnt lies behind the counter: within the 32,768 numbers before it, counting round the
// 16-bit wrap.
bool IsBehind(uint32_t cnt, uint32_t counter);

// The serial number of one programming job, taken so that no two jobs of the folder, on threads of
// one program or in several programs, ever get the same one, and kept until the job ends.
//
// SERIAL.TXT keeps its meaning: the next number to use. Taking looks at it under the lock, skips
// the numbers of the list, and stores the reservation before anything is sent to a reader. How the
// job ends decides what becomes of the number:
//  - written (the loader confirmed the image): SERIAL.TXT moves past it, never back;
//  - the image never left (a refusal, a loader that did not start): the number is given back, and
//    the next job uses it again if it is still the counter's;
//  - the image went out and the job failed, or the job died: the number may be in a reader and is
//    skipped for good.
class SerialReservation {
public:
    // Under the lock: reads SERIAL.TXT (with ReadSerialCounter's boxes), settles what dead jobs left,
    // takes the lowest free number from the counter on, checks that SERIAL.TXT can be saved and stores
    // the reservation durably. The number is put into counter. Nullopt, with a box and a report line,
    // when the job must not go on.
    static std::optional<SerialReservation> Take(const std::filesystem::path& workDir, SerialCounter& counter,
                                                 ui::Ui& ui, ui::UpdateLog& log);

    SerialReservation(SerialReservation&&) noexcept;
    SerialReservation& operator=(SerialReservation&&) noexcept;
    SerialReservation(const SerialReservation&) = delete;
    SerialReservation& operator=(const SerialReservation&) = delete;
    // A reservation not settled otherwise is given back.
    ~SerialReservation();

    uint32_t Number() const { return cnt_; }

    // The job wrote the number: SERIAL.TXT moves past it and counter follows. False (with the
    // "Cannot save" box) when SERIAL.TXT could not be saved; the number is then kept as used.
    bool Written(SerialCounter& counter, ui::Ui& ui);
    // The image went out and the job failed, or the number must not be used: skipped for good.
    void Skip();
    // Nothing of the number reached a reader: it is free again.
    void GiveBack();

private:
    SerialReservation(std::filesystem::path workDir, std::unique_ptr<platform::SharedLockFile> lock, int slot,
                      uint32_t pc, uint32_t cnt)
        : workDir_(std::move(workDir)), lock_(std::move(lock)), slot_(slot), pc_(pc), cnt_(cnt) {}
    // Under the lock: the entry of this reservation is removed or marked used.
    void Settle(bool used);

    std::filesystem::path workDir_;
    std::unique_ptr<platform::SharedLockFile> lock_; // null once settled
    int slot_ = 0;
    uint32_t pc_ = 0;
    uint32_t cnt_ = 0;
};

// SERIAL.TXT moves on by one under the folder's lock, from the value it holds then (a job that
// wrote no serial number but advances the counter); counter follows. False with the "Cannot save"
// box when it could not be saved.
bool AdvanceSerialCounterLocked(const std::filesystem::path& workDir, SerialCounter& counter, ui::Ui& ui);

} // namespace kestrel::update
