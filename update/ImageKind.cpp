/*
 * Classifies a firmware image by its first two bytes and decides whether it suits the connected
 * reader. ImageKindOf maps marker and type to a personalisation kind. FirstFailedCheck walks the
 * Checks table in order and returns the message of the first rule that fires. Each device group
 * has a pair of rules: one catches that group's image on another device, and the other catches
 * another image on that group's device. Because of this, table order decides which message is
 * shown when two rules would fire.
 */
#include "update/ImageKind.h"

#include "device/DeviceTypes.h"
#include "device/FamilyCode.h"
#include "update/Texts.h"

namespace kestrel::update {
namespace {

using texts::EncodingWrong;
using texts::FirmwareWrong;
using texts::HardwareVersionWrong;

// Images for HV1 and HV2: only the low four bits of the type count here.
bool IsLowTwoFe(ImageHeader h) { return h.marker == MarkerFe && (h.type & 0x0F) == 2; }
bool IsFeType3(ImageHeader h) { return h.marker == MarkerFe && h.type == 3; }
bool IsFcType4(ImageHeader h) { return h.marker == MarkerFc && h.type == 4; }
bool IsFeType5Or6(ImageHeader h) { return h.marker == MarkerFe && (h.type == 5 || h.type == 6); }

bool IsHv1(const DeviceIdentity& d) { return d.hardwareRevision == device::HardwareVersion1; }
bool IsHv2(const DeviceIdentity& d) { return d.hardwareRevision == device::HardwareVersion2; }

// A plain function pointer rather than std::function lets the table be constexpr; the captureless
// lambdas below convert to it.
struct CompatibilityCheck {
    bool (*fires)(ImageHeader, const DeviceIdentity&);
    std::string_view message;
};

// Order matters. An HV1 reader given marker 0xFE, type 3 fails rule 2 (EncodingWrong) before the
// group A rules are reached. A type of 0x12 passes the HV1/HV2 rules, because IsLowTwoFe masks off
// the high bits.
constexpr CompatibilityCheck Checks[] = {
    {[](ImageHeader h, const DeviceIdentity& d) { return IsLowTwoFe(h) && !IsHv1(d) && !IsHv2(d); }, HardwareVersionWrong},
    {[](ImageHeader h, const DeviceIdentity& d) { return IsHv1(d) && !IsLowTwoFe(h); }, EncodingWrong},
    {[](ImageHeader h, const DeviceIdentity& d) { return IsHv2(d) && !IsLowTwoFe(h); }, EncodingWrong},
    {[](ImageHeader h, const DeviceIdentity& d) { return IsFeType3(h) && !device::IsGroupA(d.familyCode); }, HardwareVersionWrong},
    {[](ImageHeader h, const DeviceIdentity& d) { return device::IsGroupA(d.familyCode) && !IsFeType3(h); }, FirmwareWrong},
    {[](ImageHeader h, const DeviceIdentity& d) { return IsFcType4(h) && !device::IsGroupB(d.familyCode); }, HardwareVersionWrong},
    {[](ImageHeader h, const DeviceIdentity& d) { return device::IsGroupB(d.familyCode) && !IsFcType4(h); }, FirmwareWrong},
    {[](ImageHeader h, const DeviceIdentity& d) { return IsFeType5Or6(h) && !device::IsGroupC(d.familyCode); }, HardwareVersionWrong},
    {[](ImageHeader h, const DeviceIdentity& d) { return device::IsGroupC(d.familyCode) && !IsFeType5Or6(h); }, EncodingWrong},
};

} // namespace

ImageKind ImageKindOf(ImageHeader header) {
    if (header.marker == MarkerFe) {
        switch (header.type) {
        // The type is matched exactly here. Marker 0xFE with type 0x12 is Older, even though the
        // compatibility checks treat it as type 2.
        case 1: case 2: case 5: case 6: return ImageKind::PersonalisableFe;
        case 3: return ImageKind::FixedFe;
        default: return ImageKind::Older;
        }
    }
    // Marker 0xFC counts only with type 4; 0xFC with type 2, for example, is Older.
    if (header.marker == MarkerFc && header.type == 4) return ImageKind::FixedFc;
    return ImageKind::Older;
}

// Returns nothing only when no rule fires; the first match wins and later rules are not evaluated.
std::optional<std::string_view> FirstFailedCheck(ImageHeader header, const DeviceIdentity& device) {
    for (const auto& check : Checks) {
        if (check.fires(header, device)) return check.message;
    }
    return std::nullopt;
}

} // namespace kestrel::update
