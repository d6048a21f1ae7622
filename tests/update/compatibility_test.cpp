/*
 * Checks update's image-to-device pairing rules as a table. Each row names an image by its type
 * and marker header bytes and a device by its three-byte revision, and expects the message of the
 * first compatibility check that fails, or none. The device side passes the revision together with
 * the family code that device::FamilyCodeOf derives from it, so both fields describe the same
 * reader. A second test checks ImageKindOf, which classes an image from the same two header bytes.
 */
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "device/FamilyCode.h"
#include "update/ImageKind.h"

namespace kestrel::update {
namespace {

using Revision = std::array<uint8_t, 3>;

// The names group revisions only as the row comments do; the rows expect Other and Normalised to
// fall into none of the groups, so unrestricted images pass on them.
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
// Left empty so that it matches value_or("") when no check fails.
const std::string Passes;

struct CheckCase {
    const char* name;
    uint8_t type;
    uint8_t marker;
    Revision revision;
    std::string expected; // empty: the image may be programmed
};

class CompatibilityTest : public ::testing::TestWithParam<CheckCase> {};

// Only the first failing check's message counts, so order matters. Type 4 with marker FC on GroupA
// gives FirmwareWrong, because check 5 fires before check 6 could ask for group B hardware. Type 3
// with marker FE on GroupB gives HardwareWrong from check 4.
TEST_P(CompatibilityTest, FirstFiringCheckDecides) {
    const CheckCase& c = GetParam();
    const std::string code = device::FamilyCodeOf(c.revision);
    // Both arguments are built field by field from the row, so a row fixes only the two header
    // bytes and the revision.
    const auto message = FirstFailedCheck({c.type, c.marker}, {c.revision, code});
    EXPECT_EQ(message.value_or(""), c.expected);
}

// The lambda names each instance after its row, so row names must be unique identifiers. A failing
// row shows up as, for example, Pairings/CompatibilityTest.FirstFiringCheckDecides/Fe2OnOther.
INSTANTIATE_TEST_SUITE_P(
    Pairings, CompatibilityTest,
    ::testing::Values(
        // Check 1: low-two marker-FE images need HV1 or HV2.
        CheckCase{.name = "Fe2OnOther", .type = 2, .marker = 0xFE, .revision = Other, .expected = HardwareWrong},
        CheckCase{.name = "Fe12OnOtherTakenAsType2", .type = 0x12, .marker = 0xFE, .revision = Other, .expected = HardwareWrong},
        CheckCase{.name = "Fe2OnNormalised", .type = 2, .marker = 0xFE, .revision = Normalised, .expected = HardwareWrong},
        CheckCase{.name = "Fe2OnGroupAFiresBeforeCheck5", .type = 2, .marker = 0xFE, .revision = GroupA, .expected = HardwareWrong},
        CheckCase{.name = "Fe2OnHv1", .type = 2, .marker = 0xFE, .revision = Hv1, .expected = Passes},
        CheckCase{.name = "Fe2OnHv2", .type = 2, .marker = 0xFE, .revision = Hv2, .expected = Passes},
        CheckCase{.name = "Fe12OnHv1", .type = 0x12, .marker = 0xFE, .revision = Hv1, .expected = Passes},
        CheckCase{.name = "Fe22OnHv2", .type = 0x22, .marker = 0xFE, .revision = Hv2, .expected = Passes},
        // Checks 2 and 3: HV1 and HV2 take nothing else.
        CheckCase{.name = "Fe1OnHv1", .type = 1, .marker = 0xFE, .revision = Hv1, .expected = EncodingWrong},
        CheckCase{.name = "Fc2OnHv1", .type = 2, .marker = 0xFC, .revision = Hv1, .expected = EncodingWrong},
        CheckCase{.name = "OlderOnHv1", .type = 0, .marker = 0x00, .revision = Hv1, .expected = EncodingWrong},
        CheckCase{.name = "Fe3OnHv2", .type = 3, .marker = 0xFE, .revision = Hv2, .expected = EncodingWrong},
        CheckCase{.name = "Fc4OnHv2", .type = 4, .marker = 0xFC, .revision = Hv2, .expected = EncodingWrong},
        // Checks 4 and 5: group A and marker-FE type 3 belong together.
        CheckCase{.name = "Fe3OnOther", .type = 3, .marker = 0xFE, .revision = Other, .expected = HardwareWrong},
        CheckCase{.name = "Fe3OnGroupC", .type = 3, .marker = 0xFE, .revision = GroupC, .expected = HardwareWrong},
        CheckCase{.name = "Fe3OnGroupA", .type = 3, .marker = 0xFE, .revision = GroupA, .expected = Passes},
        CheckCase{.name = "Fe3OnGroupA2", .type = 3, .marker = 0xFE, .revision = GroupA2, .expected = Passes},
        CheckCase{.name = "Fe1OnGroupA", .type = 1, .marker = 0xFE, .revision = GroupA, .expected = FirmwareWrong},
        CheckCase{.name = "OlderOnGroupA", .type = 0x03, .marker = 0x00, .revision = GroupA2, .expected = FirmwareWrong},
        CheckCase{.name = "Fc4OnGroupAFiresCheck5First", .type = 4, .marker = 0xFC, .revision = GroupA, .expected = FirmwareWrong},
        // Checks 6 and 7: group B and marker-FC type 4.
        CheckCase{.name = "Fc4OnOther", .type = 4, .marker = 0xFC, .revision = Other, .expected = HardwareWrong},
        CheckCase{.name = "Fc4OnGroupB", .type = 4, .marker = 0xFC, .revision = GroupB, .expected = Passes},
        CheckCase{.name = "Fc4OnGroupB2", .type = 4, .marker = 0xFC, .revision = GroupB2, .expected = Passes},
        CheckCase{.name = "Fe1OnGroupB", .type = 1, .marker = 0xFE, .revision = GroupB, .expected = FirmwareWrong},
        CheckCase{.name = "OlderOnGroupB", .type = 0x01, .marker = 0x00, .revision = GroupB2, .expected = FirmwareWrong},
        CheckCase{.name = "Fe3OnGroupBFiresCheck4", .type = 3, .marker = 0xFE, .revision = GroupB, .expected = HardwareWrong},
        // Checks 8 and 9: group C and marker-FE type 5 or 6.
        CheckCase{.name = "Fe5OnOther", .type = 5, .marker = 0xFE, .revision = Other, .expected = HardwareWrong},
        CheckCase{.name = "Fe6OnNormalised", .type = 6, .marker = 0xFE, .revision = Normalised, .expected = HardwareWrong},
        CheckCase{.name = "Fe5OnGroupB", .type = 5, .marker = 0xFE, .revision = GroupB, .expected = FirmwareWrong},
        CheckCase{.name = "Fe5OnGroupC", .type = 5, .marker = 0xFE, .revision = GroupC, .expected = Passes},
        CheckCase{.name = "Fe6OnGroupC2", .type = 6, .marker = 0xFE, .revision = GroupC2, .expected = Passes},
        CheckCase{.name = "Fe1OnGroupC", .type = 1, .marker = 0xFE, .revision = GroupC, .expected = EncodingWrong},
        CheckCase{.name = "OlderOnGroupC", .type = 0x00, .marker = 0xFF, .revision = GroupC2, .expected = EncodingWrong},
        // Every other device: marker-FE type 1 and older images.
        CheckCase{.name = "Fe1OnOther", .type = 1, .marker = 0xFE, .revision = Other, .expected = Passes},
        CheckCase{.name = "Fe1OnNormalised", .type = 1, .marker = 0xFE, .revision = Normalised, .expected = Passes},
        CheckCase{.name = "OlderOnOther", .type = 0x07, .marker = 0x00, .revision = Other, .expected = Passes},
        CheckCase{.name = "OlderFe4OnOther", .type = 4, .marker = 0xFE, .revision = Other, .expected = Passes},
        CheckCase{.name = "OlderFc1OnNormalised", .type = 1, .marker = 0xFC, .revision = Normalised, .expected = Passes},
        CheckCase{.name = "OlderFe7OnOther", .type = 7, .marker = 0xFE, .revision = Other, .expected = Passes}),
    [](const ::testing::TestParamInfo<CheckCase>& row) { return std::string(row.param.name); });

struct KindCase {
    uint8_t type;
    uint8_t marker;
    ImageKind kind;
};

// The kind depends on both bytes together. Type 4 is FixedFc only with marker FC and Older with
// FE, and type 3 is FixedFe only with FE. Types 1, 2, 5 and 6 with FE are PersonalisableFe. 0x12
// with FE is Older, even though check 1 above treats it like type 2 on HV1.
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
        // int{} prints the bytes as numbers, since a uint8_t streams as a character.
        EXPECT_EQ(ImageKindOf({c.type, c.marker}), c.kind) << "type " << int{c.type} << " marker " << int{c.marker};
    }
}

} // namespace
} // namespace kestrel::update
