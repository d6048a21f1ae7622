/*
 * Reads, writes and formats the three-part counter kept in SERIAL.TXT. ParseSerialCounter scans up
 * to three hex numbers into CEM, PC and CNT. SerialDescriptorOf packs that counter and a date into
 * twelve hex characters of a USB string descriptor, which BuildSerialDescriptor logs.
 * AdvanceSerialCounter steps CNT and writes the file back in the form ParseSerialCounter reads.
 */
#include "update/SerialNumber.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>
#include <string>

#include "platform/OperatorFile.h"
#include "update/Texts.h"

namespace kestrel::update {
namespace {

// Whatever CEM the file holds, each parse ends with CEM set to this.
constexpr uint32_t CemAfterRead = 0x0A;

// One hexadecimal number as the C library's "%x" conversion takes it: leading white space, an
// optional sign and "0x", then digits. Values beyond 32 bits saturate, so they fail the range test.
std::optional<uint32_t> NextHexNumber(const std::string& text, size_t& at) {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    // A '-' makes the result its 32-bit negation, as "%x" does: "-1" gives 0xFFFFFFFF, which fails
    // the PC and CNT range tests.
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    auto isHex = [&](size_t i) { return i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i])); };
    // The "0x" is skipped only when a hex digit follows it: "0x" alone reads as 0 and leaves the
    // 'x', where the next number then fails.
    if (at + 1 < text.size() && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X') && isHex(at + 2)) {
        at += 2;
    }
    if (!isHex(at)) return std::nullopt;
    uint64_t value = 0;
    for (; isHex(at); ++at) {
        const int digit = std::isdigit(static_cast<unsigned char>(text[at]))
                              ? text[at] - '0'
                              : std::tolower(static_cast<unsigned char>(text[at])) - 'a' + 10;
        // Clamping at each step keeps value*16 within 64 bits for any digit count, so "100000000"
        // ends as 0xFFFFFFFF.
        value = std::min<uint64_t>(value * 16 + static_cast<uint64_t>(digit), 0xFFFFFFFFu);
    }
    const auto number = static_cast<uint32_t>(value);
    return negative ? static_cast<uint32_t>(0u - number) : number;
}

// Only the low four bits count, so callers pass plain shifts such as cnt >> 4.
char HexDigit(unsigned value) { return "0123456789ABCDEF"[value & 0x0F]; }

} // namespace

bool ReadSerialCounter(const std::filesystem::path& workDir, SerialCounter& counter, ui::Ui& ui,
                       ui::UpdateLog& log) {
    const auto file = platform::ReadOperatorFile(workDir / SerialFileName);
    if (!file) {
        ui::ShowErrorAndLog(ui, log, texts::CannotOpenSerial);
        return false;
    }
    counter.readThisRun = true;
    if (!ParseSerialCounter(file->bytes, counter)) {
        ui::ShowErrorAndLog(ui, log, texts::SerialCounterWrong);
        return false;
    }
    return true;
}

bool ParseSerialCounter(const std::string& text, SerialCounter& counter) {
    // Reading stops at the first number that is not there; the rest keep the values held before.
    size_t at = 0;
    for (uint32_t* field : {&counter.cem, &counter.pc, &counter.cnt}) {
        const auto number = NextHexNumber(text, at);
        if (!number) break;
        *field = *number;
    }
    counter.cem = CemAfterRead;
    return counter.pc <= 0xFF && counter.cnt <= 0xFFFF;
}

std::string SerialFileText(const SerialCounter& counter) {
    char text[40];
    // The longest text, three "0xffffffff " numbers, is 33 characters plus the terminator, within
    // the buffer.
    std::snprintf(text, sizeof text, "0x%x 0x%x 0x%x ", counter.cem, counter.pc, counter.cnt);
    return text;
}

SerialDescriptor SerialDescriptorOf(const platform::LocalDate& date, const SerialCounter& counter) {
    const unsigned year = static_cast<unsigned>(date.year - 2000) & 0xFF;
    const unsigned month = static_cast<unsigned>(date.month);
    const unsigned day = static_cast<unsigned>(date.day);
    // Each entry gives one character from its low nibble. With CEM 0x0A, year - 2000 = 0x18, month
    // 12, day 0x19, PC 0x05 and CNT 0x1234 they read "0A8C39051234"; the fifth, 3, joins year bits
    // 4-6 shifted up with day bit 4.
    const unsigned nibbles[12] = {
        counter.cem >> 4,
        counter.cem,
        year,
        month,
        ((year >> 4) & 0x07) << 1 | ((day >> 4) & 0x01),
        day,
        counter.pc >> 4,
        counter.pc,
        counter.cnt >> 12,
        counter.cnt >> 8,
        counter.cnt >> 4,
        counter.cnt,
    };
    SerialDescriptor descriptor{};
    // Byte 1 is the USB string descriptor type. Each character is the low byte of a UTF-16 unit,
    // its high byte left 0 by the zeroed array.
    descriptor[0] = SerialDescriptorSize;
    descriptor[1] = 3;
    for (size_t i = 0; i < 12; ++i) descriptor[2 + 2 * i] = static_cast<uint8_t>(HexDigit(nibbles[i]));
    return descriptor;
}

std::string SerialNumberText(const SerialDescriptor& descriptor, const info::UpdateData& updateData) {
    std::string text;
    for (size_t i = 0; i < 12; ++i) {
        // Zero characters are dropped, so an operator serial shorter than twelve gives a shorter
        // text.
        const uint8_t character = updateData.serialValid ? updateData.serialText[i] : descriptor[2 + 2 * i];
        if (character != 0) text += static_cast<char>(character);
    }
    return text;
}

SerialDescriptor BuildSerialDescriptor(const platform::LocalDate& date, const SerialCounter& counter,
                                       const info::UpdateData& updateData, ui::UpdateLog& log) {
    const SerialDescriptor descriptor = SerialDescriptorOf(date, counter);
    log.AppendLine(texts::SerialNumberPrefix + SerialNumberText(descriptor, updateData));
    log.AppendLine(texts::JobSeparator);
    return descriptor;
}

bool AdvanceSerialCounter(const std::filesystem::path& workDir, SerialCounter& counter, ui::Ui& ui) {
    counter.cnt = NextSerialCount(counter.cnt);
    if (!platform::SaveOperatorFile(workDir / SerialFileName, SerialFileText(counter))) {
        ui::ShowError(ui, texts::CannotSaveSerial);
        return false;
    }
    return true;
}

} // namespace kestrel::update
