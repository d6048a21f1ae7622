#include "emulator/Trace.h"

#include "platform/Sha256.h"

namespace kestrel::emulator {

void Trace::SetOut(std::ostream* out) {
    std::lock_guard lock(mutex_);
    out_.store(out, std::memory_order_release);
}

void Trace::Put(const TraceLine& line) {
    // Names come from the machine's readers and drivers, whose bytes need not be UTF-8 (a reader's
    // identity goes into its registry keys): such a byte is written as U+FFFD instead of ending the
    // program.
    std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    text += '\n';
    std::lock_guard lock(mutex_);
    // The output may have been taken away since the line was built.
    std::ostream* out = out_.load(std::memory_order_relaxed);
    if (out == nullptr) return;
    out->write(text.data(), static_cast<std::streamsize>(text.size()));
    out->flush();
}

std::string HexText(const uint8_t* bytes, size_t length) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * length);
    for (size_t i = 0; i < length; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0xF];
    }
    return text;
}

void AddDataOut(TraceLine& line, const uint8_t* data, size_t length) {
    line["dataOutLength"] = length;
    line["dataOutSha256"] = platform::Sha256Hex(data, length);
}

} // namespace kestrel::emulator
