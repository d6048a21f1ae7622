#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "device/FamilyCode.h"
#include "update/ImageKind.h"

namespace kestrel::update {
namespace {

using Revision = std::array<uint8_t, 3>;

constexpr Revision Hv1{0x61, 0x18, 0x43};
constexpr Revision Hv2{0x61, 0x38, 0x43};
constexpr Revision GroupA{0x58, 0x07, 0x01};
constexpr Revision GroupA2{0x58, 0x09, 0x00};
constexpr Revision GroupB{0x57, 0x20, 0x00};
constexpr Revision GroupB2{0x57, 0x60, 0x05};
constexpr Revision GroupC{0x56, 0x00, 0x00};
constexpr Revision GroupC2{0x56, 0x40, 0x02};
constexpr Revision Other{0x61, 0x13, 0x47};
constexpr Revision Normalised{0x00, 0x00, 0x00};

const std::string HardwareWrong = "nError!!! HardWare version not correct!!!";
const std::string EncodingWrong = "nError!!! Firmware encoding not correct!!!";
const std::string FirmwareWrong = "nError!!! This Firmware not correct!!!";
const std::string Passes;

struct CheckCase {
    const char* name;
    uint8_t type;
    uint8_t marker;
    Revision revision;
    std::string expected; // empty: the image may be programmed
};

class CompatibilityTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CompatibilityTest, FirstFiringCheckDecides) {
    const CheckCase& c = GetParam();
    const std::string code = device::FamilyCodeOf(c.revision);
    const auto message = FirstFailedCheck({c.type, c.marker}, {c.revision, code});
    EXPECT_EQ(message.value_or(""), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Pairings, CompatibilityTest,
    ::testing::Values(
        // Check 1: low-two marker-FE images need HV1 or HV2.
        CheckCase{"Fe2OnOther", 2, 0xFE, Other, HardwareWrong},
        CheckCase{"Fe12OnOtherTakenAsType2", 0x12, 0xFE, Other, HardwareWrong},
        CheckCase{"Fe2OnNormalised", 2, 0xFE, Normalised, HardwareWrong},
        CheckCase{"Fe2OnGroupAFiresBeforeCheck5", 2, 0xFE, GroupA, HardwareWrong},
        CheckCase{"Fe2OnHv1", 2, 0xFE, Hv1, Passes},
        CheckCase{"Fe2OnHv2", 2, 0xFE, Hv2, Passes},
        CheckCase{"Fe12OnHv1", 0x12, 0xFE, Hv1, Passes},
        CheckCase{"Fe22OnHv2", 0x22, 0xFE, Hv2, Passes},
        // Checks 2 and 3: HV1 and HV2 take nothing else.
        CheckCase{"Fe1OnHv1", 1, 0xFE, Hv1, EncodingWrong},
        CheckCase{"Fc2OnHv1", 2, 0xFC, Hv1, EncodingWrong},
        CheckCase{"OlderOnHv1", 0, 0x00, Hv1, EncodingWrong},
        CheckCase{"Fe3OnHv2", 3, 0xFE, Hv2, EncodingWrong},
        CheckCase{"Fc4OnHv2", 4, 0xFC, Hv2, EncodingWrong},
        // Checks 4 and 5: group A and marker-FE type 3 belong together.
        CheckCase{"Fe3OnOther", 3, 0xFE, Other, HardwareWrong},
        CheckCase{"Fe3OnGroupC", 3, 0xFE, GroupC, HardwareWrong},
        CheckCase{"Fe3OnGroupA", 3, 0xFE, GroupA, Passes},
        CheckCase{"Fe3OnGroupA2", 3, 0xFE, GroupA2, Passes},
        CheckCase{"Fe1OnGroupA", 1, 0xFE, GroupA, FirmwareWrong},
        CheckCase{"OlderOnGroupA", 0x03, 0x00, GroupA2, FirmwareWrong},
        CheckCase{"Fc4OnGroupAFiresCheck5First", 4, 0xFC, GroupA, FirmwareWrong},
        // Checks 6 and 7: group B and marker-FC type 4.
        CheckCase{"Fc4OnOther", 4, 0xFC, Other, HardwareWrong},
        CheckCase{"Fc4OnGroupB", 4, 0xFC, GroupB, Passes},
        CheckCase{"Fc4OnGroupB2", 4, 0xFC, GroupB2, Passes},
        CheckCase{"Fe1OnGroupB", 1, 0xFE, GroupB, FirmwareWrong},
        CheckCase{"OlderOnGroupB", 0x01, 0x00, GroupB2, FirmwareWrong},
        CheckCase{"Fe3OnGroupBFiresCheck4", 3, 0xFE, GroupB, HardwareWrong},
        // Checks 8 and 9: group C and marker-FE type 5 or 6.
        CheckCase{"Fe5OnOther", 5, 0xFE, Other, HardwareWrong},
        CheckCase{"Fe6OnNormalised", 6, 0xFE, Normalised, HardwareWrong},
        CheckCase{"Fe5OnGroupB", 5, 0xFE, GroupB, FirmwareWrong},
        CheckCase{"Fe5OnGroupC", 5, 0xFE, GroupC, Passes},
        CheckCase{"Fe6OnGroupC2", 6, 0xFE, GroupC2, Passes},
        CheckCase{"Fe1OnGroupC", 1, 0xFE, GroupC, EncodingWrong},
        CheckCase{"OlderOnGroupC", 0x00, 0xFF, GroupC2, EncodingWrong},
        // Every other device: marker-FE type 1 and older images.
        CheckCase{"Fe1OnOther", 1, 0xFE, Other, Passes},
        CheckCase{"Fe1OnNormalised", 1, 0xFE, Normalised, Passes},
        CheckCase{"OlderOnOther", 0x07, 0x00, Other, Passes},
        CheckCase{"OlderFe4OnOther", 4, 0xFE, Other, Passes},
        CheckCase{"OlderFc1OnNormalised", 1, 0xFC, Normalised, Passes},
        CheckCase{"OlderFe7OnOther", 7, 0xFE, Other, Passes}),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

struct KindCase {
    uint8_t type;
    uint8_t marker;
    ImageKind kind;
};

TEST(ImageKindTest, TwoHeaderBytesGiveTheKind) {
    const KindCase cases[] = {
        {1, 0xFE, ImageKind::PersonalisableFe}, {2, 0xFE, ImageKind::PersonalisableFe},
        {5, 0xFE, ImageKind::PersonalisableFe}, {6, 0xFE, ImageKind::PersonalisableFe},
        {3, 0xFE, ImageKind::FixedFe},          {4, 0xFC, ImageKind::FixedFc},
        {4, 0xFE, ImageKind::Older},            {3, 0xFC, ImageKind::Older},
        {0x12, 0xFE, ImageKind::Older},         {7, 0xFE, ImageKind::Older},
        {1, 0x00, ImageKind::Older},            {0, 0xFE, ImageKind::Older},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ImageKindOf({c.type, c.marker}), c.kind) << "type " << int{c.type} << " marker " << int{c.marker};
    }
}

} // namespace
} // namespace kestrel::update
