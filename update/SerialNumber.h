#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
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

// The counter in SERIAL.TXT's text, over the values counter holds (a number missing from the text
// keeps its value); CEM is then 0x0A. False when PC is above 0xFF or CNT above 0xFFFF.
bool ParseSerialCounter(const std::string& text, SerialCounter& counter);

// SERIAL.TXT's text for the counter: "0x%x 0x%x 0x%x ".
std::string SerialFileText(const SerialCounter& counter);

// The serial number of a reader programmed on this date with this counter.
SerialDescriptor SerialDescriptorOf(const platform::LocalDate& date, const SerialCounter& counter);

// The serial number as the report shows it: the operator's own serial text when one is set,
// otherwise the descriptor's twelve characters.
std::string SerialNumberText(const SerialDescriptor& descriptor, const info::UpdateData& updateData);

// Builds the descriptor and appends the "SERIAL NUMBER: " line (the operator's own serial text
// when one is set) and a separator. The caller has refused years up to 2000.
SerialDescriptor BuildSerialDescriptor(const platform::LocalDate& date, const SerialCounter& counter,
                                       const info::UpdateData& updateData, ui::UpdateLog& log);

// Moves CNT on (0xFFFF wraps to 0) and stores the counter in SERIAL.TXT as "0x%x 0x%x 0x%x " with
// platform::SaveOperatorFile: a lone file in a writable folder is replaced whole, a hard-linked one
// (a counter shared under several names), one in a locked folder, or another user's that we may
// write, is rewritten in place; the file keeps its owner, group and mode, and holds the old counter
// or the new one in full at every moment (the trailing blank ends the third number, so an old tail
// behind a shorter new text is never read). A counter file we may not write is never touched. A
// failed save (no way open, a full disk, a write error) leaves the old counter, shows a box only
// and keeps the advanced value in memory.
bool AdvanceSerialCounter(const std::filesystem::path& workDir, SerialCounter& counter, ui::Ui& ui);

// The number after cnt: 0xFFFF wraps to 0.
inline uint32_t NextSerialCount(uint32_t cnt) { return cnt >= 0xFFFF ? 0 : cnt + 1; }

} // namespace kestrel::update
