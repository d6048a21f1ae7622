/*
 * Formats a reader's firmware and hardware revision records for the device report.
 */
#include "info/VersionText.h"

#include "info/ReportText.h"
#include "info/Texts.h"

namespace kestrel::info {

std::string FirmwareVersionText(const std::array<uint8_t, 8>& v) {
    return Format(texts::FirmwareVersionFormat, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
}

std::string BaseFirmwareVersionText(const std::array<uint8_t, 4>& v) {
    // Example: a v[2] of 0x43 gives year digit 4 and month 3, printed as 2004-03.
    return Format(texts::BaseFirmwareVersionFormat, v[0], v[1], v[2] >> 4, v[2] & 0x0F, v[3]);
}

std::string HardwareRevisionText(const std::array<uint8_t, 3>& r) {
    return Format("%02x%02x", r[0], r[1]) + PrintedChars(std::span<const uint8_t>(&r[2], 1));
}

} // namespace kestrel::info
