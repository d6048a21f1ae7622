#include "emulator/Trace.h"

#include "platform/Sha256.h"

namespace kestrel::emulator {

void Trace::Put(const TraceLine& line) {
    *out_ << line.dump() << '\n';
    out_->flush();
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
