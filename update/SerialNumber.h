#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "info/UpdateData.h"
#include "platform/Platform.h"
#include "ui/Ui.h"
#include "ui/UpdateLog.h"
#include "update/UpdateState.h"

namespace kestrel::update {

inline constexpr std::string_view SerialFileName = "SERIAL.TXT";

// A USB string descriptor of twelve one-byte characters: 26, 3, then character, 0, ...
inline constexpr size_t SerialDescriptorSize = 26;
using SerialDescriptor = std::array<uint8_t, SerialDescriptorSize>;

// Loads CEM, PC and CNT from SERIAL.TXT (hexadecimal, "0x" optional); CEM is then always 0x0A.
// A missing file or a PC above 0xFF or CNT above 0xFFFF is reported (box and report line) and
// gives false.
bool ReadSerialCounter(const std::filesystem::path& workDir, SerialCounter& counter, ui::Ui& ui,
                       ui::UpdateLog& log);

// The serial number of a reader programmed on this date with this counter.
SerialDescriptor SerialDescriptorOf(const platform::LocalDate& date, const SerialCounter& counter);

// Builds the descriptor and appends the "SERIAL NUMBER: " line (the operator's own serial text
// when one is set) and a separator. The caller has refused years up to 2000.
SerialDescriptor BuildSerialDescriptor(const platform::LocalDate& date, const SerialCounter& counter,
                                       const info::UpdateData& updateData, ui::UpdateLog& log);

// Moves CNT on (0xFFFF wraps to 0) and stores the counter in SERIAL.TXT as "0x%x 0x%x 0x%x ".
// A SERIAL.TXT that is a symbolic link is followed, and the file it names is saved. That file keeps
// its owner, group and mode, and at every moment holds the old counter or the new one in full:
//  - a file with a single name, in a folder we may create files in, is replaced whole: the new text
//    goes into a file beside it that gets the old owner, group and mode, is synced and renamed over
//    it, and the folder is synced. A missing file is created this way.
//  - a file with other hard links (a counter shared under several names), in a folder we may not
//    write, or whose owner and group a new file could not get (a counter of another user that we
//    may write), is rewritten in place and keeps its inode: a longer text first grows the file
//    with blanks, the new text is written over the start and synced, and only then is the file cut
//    to its length.
// A counter file we may not write is never touched, whatever its folder allows. A failed save (no
// way open, a full disk, a write error) leaves the old counter, shows a box only and keeps the
// advanced value in memory.
bool AdvanceSerialCounter(const std::filesystem::path& workDir, SerialCounter& counter, ui::Ui& ui);

} // namespace kestrel::update
