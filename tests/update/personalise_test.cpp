/*
 * Checks PersonaliseImage, which writes a serial descriptor and the identity fields set in
 * UpdateData into a RomImage at offsets worked out from a StringAddress. Every test builds a
 * patterned 1024-byte image whose first two bytes give its type and marker. It pastes the expected
 * bytes into a copy and compares the whole buffer. The cases cover each field's offset on
 * personalisable types, older images that take only the descriptor, and kinds left untouched. They
 * also cover addresses that would put a write outside the image, which must then leave every byte
 * as it was.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "update/Personalise.h"

namespace kestrel::update {
namespace {

// base 256 puts the personalisation area at 262; index 3 x stride 200 puts the descriptor 600
// further on (at 862 for a personalisable image, at 858 for an older one).
constexpr StringAddress Address{256, 3, 200};
// The length of the image that was read. ExpectSameImage compares the whole buffer, so bytes past
// this length must keep their 0xEE fill.
constexpr int32_t ImageSize = 1024;

// Byte 0 carries the type and byte 1 the marker that together select how the image is treated;
// bytes 2 to 1023 keep the i*13+5 pattern.
RomImage KnownImage(uint8_t type, uint8_t marker) {
    RomImage image;
    image.bytes.fill(0xEE); // beyond the file
    for (int32_t i = 0; i < ImageSize; ++i) image.bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 13 + 5);
    image.bytes[0] = type;
    image.bytes[1] = marker;
    image.length = ImageSize;
    return image;
}

// A 26-byte descriptor: byte 0 holds that length and byte 1 is 3. The 12 digits sit in the even
// bytes 2 to 24 with zeros between them (2 + 12 x 2 = 26).
SerialDescriptor Descriptor() {
    SerialDescriptor d{};
    d[0] = 26;
    d[1] = 3;
    const std::string digits = "0A4310120345";
    for (size_t i = 0; i < 12; ++i) d[2 + 2 * i] = static_cast<uint8_t>(digits[i]);
    return d;
}

// Fills the field with the pad byte, then copies the text over its start; the text must not be
// longer than N.
template <size_t N>
void SetText(std::array<uint8_t, N>& field, const std::string& text, uint8_t pad) {
    field.fill(pad);
    std::copy(text.begin(), text.end(), field.begin());
}

void Put(RomImage& image, size_t offset, const std::vector<uint8_t>& bytes) {
    std::copy(bytes.begin(), bytes.end(), image.bytes.begin() + static_cast<std::ptrdiff_t>(offset));
}

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

std::vector<uint8_t> DescriptorBytes() {
    const auto d = Descriptor();
    return {d.begin(), d.end()};
}

// Compares the length and every byte of the whole buffer, and reports only the first difference so
// one shifted field does not flood the output.
void ExpectSameImage(const RomImage& actual, const RomImage& expected) {
    EXPECT_EQ(actual.length, expected.length);
    for (size_t i = 0; i < actual.bytes.size(); ++i) {
        if (actual.bytes[i] != expected.bytes[i]) {
            ADD_FAILURE() << "first difference at byte " << i << ": " << int{actual.bytes[i]} << " instead of "
                          << int{expected.bytes[i]};
            return;
        }
    }
}

// One offset case. descriptor is false only for the user serial, which goes to every second byte
// from 342 (area + 80), 12 positions padded with zeros, and replaces the descriptor at 862.
struct FieldCase {
    const char* name;
    uint8_t type;
    std::function<void(info::UpdateData&)> set;
    // The writes expected besides the descriptor (absolute image offsets).
    std::vector<std::pair<size_t, std::vector<uint8_t>>> writes;
    bool descriptor = true;
};

class PersonaliseFieldTest : public ::testing::TestWithParam<FieldCase> {};

TEST_P(PersonaliseFieldTest, WritesExactlyTheseBytes) {
    const FieldCase& c = GetParam();
    info::UpdateData data;
    c.set(data);
    RomImage image = KnownImage(c.type, 0xFE);
    RomImage expected = image;
    for (const auto& [offset, bytes] : c.writes) Put(expected, offset, bytes);
    if (c.descriptor) Put(expected, 862, DescriptorBytes());

    EXPECT_EQ(PersonaliseImage(image, Address, Descriptor(), data), PersonaliseResult::Done);
    ExpectSameImage(image, expected);
}

// Offsets are absolute, with the area at 262. The manufacturer length byte is at 288 (+26) with
// its 24-byte text at 290, and the product length at 314 (+52) with its text at 316. Vid is at 400
// (+138), pid at 402, and the device setting at 444 (+182, 26 bytes). Types 1 and 2 get a length
// byte; types 5 and 6 do not. The length byte is twice the length plus two, low eight bits: 5
// gives 12, 11 gives 24, 200 gives 402 & 0xFF = 146.
INSTANTIATE_TEST_SUITE_P(
    Offsets, PersonaliseFieldTest,
    ::testing::Values(
        FieldCase{"NothingButTheDescriptor", 1, [](info::UpdateData&) {}, {}},
        FieldCase{"Vid", 2, [](info::UpdateData& d) { d.vid = 0x1234; d.vidValid = 1; }, {{400, {0x34, 0x12}}}},
        FieldCase{"Pid", 2, [](info::UpdateData& d) { d.pid = 0xABCD; d.pidValid = 1; }, {{402, {0xCD, 0xAB}}}},
        FieldCase{"InvalidVidIsNotWritten", 2, [](info::UpdateData& d) { d.vid = 0x1234; }, {}},
        FieldCase{"ManufacturerWithLengthOnType2", 2,
                  [](info::UpdateData& d) { SetText(d.manufacturerText, "Maker", ' '); d.manufacturerLength = 5; },
                  {{288, {12}}, {290, Bytes("Maker                   ")}}},
        FieldCase{"ProductWithLengthOnType1", 1,
                  [](info::UpdateData& d) { SetText(d.productText, "Card Reader", ' '); d.productLength = 11; },
                  {{314, {24}}, {316, Bytes("Card Reader             ")}}},
        FieldCase{"LengthByteKeepsLowEightBits", 1,
                  [](info::UpdateData& d) { SetText(d.productText, std::string(24, 'P'), ' '); d.productLength = 200; },
                  {{314, {static_cast<uint8_t>(402 & 0xFF)}}, {316, Bytes(std::string(24, 'P'))}}},
        FieldCase{"ManufacturerWithoutLengthOnType5", 5,
                  [](info::UpdateData& d) { SetText(d.manufacturerText, "Maker", ' '); d.manufacturerLength = 5; },
                  {{290, Bytes("Maker                   ")}}},
        FieldCase{"ProductWithoutLengthOnType6", 6,
                  [](info::UpdateData& d) { SetText(d.productText, "Reader", ' '); d.productLength = 6; },
                  {{316, Bytes("Reader                  ")}}},
        FieldCase{"UserSerialEverySecondByteAndNoDescriptor", 2,
                  [](info::UpdateData& d) { SetText(d.serialText, "SN12345", 0); d.serialValid = 1; },
                  {{342, {'S'}}, {344, {'N'}}, {346, {'1'}}, {348, {'2'}}, {350, {'3'}}, {352, {'4'}},
                   {354, {'5'}}, {356, {0}}, {358, {0}}, {360, {0}}, {362, {0}}, {364, {0}}},
                  false},
        FieldCase{"InquiryTexts", 2,
                  [](info::UpdateData& d) {
                      // The version takes 4 bytes at 410, the vendor 8 at 418 and the product 16
                      // at 426; the space padding from SetText goes into the image unchanged.
                      SetText(d.inqVendorText, "Kestrel", ' ');
                      d.inqVendorValid = 1;
                      SetText(d.inqProductText, "USB Reader", ' ');
                      d.inqProductValid = 1;
                      d.inqVersionText = {'1', '.', '0', '0'};
                      d.inqVersionValid = 1;
                  },
                  {{410, Bytes("1.00")}, {418, Bytes("Kestrel ")}, {426, Bytes("USB Reader      ")}}},
        FieldCase{"DeviceSettingOnType6", 6,
                  [](info::UpdateData& d) { for (size_t i = 0; i < 26; ++i) d.deviceSetting[i] = static_cast<uint8_t>(i); d.deviceSettingValid = 1; },
                  {{444, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25}}}},
        FieldCase{"NoDeviceSettingOnType2", 2,
                  [](info::UpdateData& d) { d.deviceSetting.fill(0x11); d.deviceSettingValid = 1; }, {}}),
    [](const ::testing::TestParamInfo<FieldCase>& row) { return std::string(row.param.name); });

// Type 2 with every field set. The length bytes are 7 x 2 + 2 = 16 and 11 x 2 + 2 = 24, and vid
// and pid sit back to back at 400, low byte first. No device setting is written, since type 2
// takes none.
TEST(PersonaliseTest, EveryFieldOfAType2ImageByteForByte) {
    info::UpdateData data;
    data.vid = 0x1234;
    data.vidValid = 1;
    data.pid = 0x5678;
    data.pidValid = 1;
    SetText(data.manufacturerText, "Kestrel", ' ');
    data.manufacturerLength = 7;
    SetText(data.productText, "Card Reader", ' ');
    data.productLength = 11;
    SetText(data.inqVendorText, "KESTREL", ' ');
    data.inqVendorValid = 1;
    SetText(data.inqProductText, "USB Reader", ' ');
    data.inqProductValid = 1;
    data.inqVersionText = {'2', '.', '0', '1'};
    data.inqVersionValid = 1;
    data.deviceSetting.fill(0x55);
    data.deviceSettingValid = 1;

    RomImage image = KnownImage(2, 0xFE);
    RomImage expected = image;
    Put(expected, 288, {16});
    Put(expected, 290, Bytes("Kestrel                 "));
    Put(expected, 314, {24});
    Put(expected, 316, Bytes("Card Reader             "));
    Put(expected, 400, {0x34, 0x12, 0x78, 0x56});
    Put(expected, 410, Bytes("2.01"));
    Put(expected, 418, Bytes("KESTREL "));
    Put(expected, 426, Bytes("USB Reader      "));
    Put(expected, 862, DescriptorBytes());

    EXPECT_EQ(PersonaliseImage(image, Address, Descriptor(), data), PersonaliseResult::Done);
    ExpectSameImage(image, expected);
}

TEST(PersonaliseTest, LaterFieldsWinWhereTheyOverlap) {
    // index x stride = 138 places the descriptor over vid and pid, which were written first.
    info::UpdateData data;
    data.vid = 0x1234;
    data.vidValid = 1;
    RomImage image = KnownImage(1, 0xFE);
    RomImage expected = image;
    // Only the descriptor shows, at 262 + 138 = 400, covering the vid written before it.
    Put(expected, 262 + 138, DescriptorBytes());
    EXPECT_EQ(PersonaliseImage(image, {256, 1, 138}, Descriptor(), data), PersonaliseResult::Done);
    ExpectSameImage(image, expected);
}

// Type 0x12 gets the older layout here: the vid flag and manufacturer length are ignored, and only
// the descriptor is written, at 256 + 2 + 600 = 858.
TEST(PersonaliseTest, OlderImageGetsOnlyTheDescriptor) {
    info::UpdateData data;
    data.vidValid = 1;
    data.manufacturerLength = 3;
    RomImage image = KnownImage(0x12, 0xFE);
    RomImage expected = image;
    Put(expected, 858, DescriptorBytes());
    EXPECT_EQ(PersonaliseImage(image, Address, Descriptor(), data), PersonaliseResult::Done);
    ExpectSameImage(image, expected);
}

// Type 0x07 with marker 0 also takes the older layout, where a valid user serial replaces the
// digits inside the descriptor. The 10 characters are each followed by a zero, then come two zero
// pairs, and the 26 and 3 at its start are kept.
TEST(PersonaliseTest, OlderImageCarriesTheUserSerialInTheDescriptor) {
    info::UpdateData data;
    SetText(data.serialText, "ABCDEFGHIJ", 0);
    data.serialValid = 1;
    RomImage image = KnownImage(0x07, 0x00);
    RomImage expected = image;
    Put(expected, 858, {26, 3, 'A', 0, 'B', 0, 'C', 0, 'D', 0, 'E', 0, 'F', 0, 'G', 0, 'H', 0, 'I', 0, 'J', 0, 0, 0, 0, 0});
    EXPECT_EQ(PersonaliseImage(image, Address, Descriptor(), data), PersonaliseResult::Done);
    ExpectSameImage(image, expected);
}

// Type 3 with marker 0xFE and type 4 with 0xFC are left as they are, and the call still returns
// Done.
TEST(PersonaliseTest, FixedKindsAreNotWritten) {
    info::UpdateData data;
    data.vidValid = 1;
    for (auto [type, marker] : {std::pair<uint8_t, uint8_t>{3, 0xFE}, {4, 0xFC}}) {
        RomImage image = KnownImage(type, marker);
        const RomImage before = image;
        // Even an address far outside the image does not matter for them.
        EXPECT_EQ(PersonaliseImage(image, {INT32_MAX, INT32_MAX, INT32_MAX}, Descriptor(), data), PersonaliseResult::Done);
        ExpectSameImage(image, before);
    }
}

struct BoundsCase {
    const char* name;
    uint8_t type;
    uint8_t marker;
    StringAddress address;
    bool fits;
};

// A personalisable descriptor starts at base + 6 + index x stride. With base 0, index 1 and stride
// 992 it ends at byte 1023; stride 993 runs one past. Base 879 puts the vid at 879 + 6 + 138 =
// 1023, so its second byte falls outside. Index -1 x stride 7 lands at -1, and base 65536 lies
// beyond the whole buffer.
class PersonaliseBoundsTest : public ::testing::TestWithParam<BoundsCase> {};

// A fitting address is checked only for Done. A failing one must return OutsideImage and write
// nothing, not even a vid that would fit on its own.
TEST_P(PersonaliseBoundsTest, AddressOutsideTheImageWritesNothing) {
    const BoundsCase& c = GetParam();
    info::UpdateData data;
    data.vid = 0x1234;
    data.vidValid = 1;
    RomImage image = KnownImage(c.type, c.marker);
    const RomImage before = image;
    const auto result = PersonaliseImage(image, c.address, Descriptor(), data);
    if (c.fits) {
        EXPECT_EQ(result, PersonaliseResult::Done);
    } else {
        EXPECT_EQ(result, PersonaliseResult::OutsideImage);
        ExpectSameImage(image, before);
    }
}

// An older descriptor starts at base + 2 + index x stride and takes 26 bytes: base 996 puts it at
// 998 to 1023, and base 997 runs one past the end. 65536 x 65536 is 2^32, which 32-bit arithmetic
// would turn into 0, and INT32_MAX + 2 overflows. Both must therefore be refused rather than land
// at a small offset.
INSTANTIATE_TEST_SUITE_P(
    Addresses, PersonaliseBoundsTest,
    ::testing::Values(
        // Descriptor of an older image ends exactly at the last byte read, or one past it.
        BoundsCase{"OlderEndsAtLastByte", 0, 0, {ImageSize - 28, 0, 0}, true},
        BoundsCase{"OlderOnePast", 0, 0, {ImageSize - 27, 0, 0}, false},
        BoundsCase{"OlderNegativeBase", 0, 0, {-3, 0, 0}, false},
        BoundsCase{"OlderNegativeStride", 0, 0, {100, 1, -200}, false},
        BoundsCase{"OlderHugeProductDoesNotWrap", 0, 0, {0, 65536, 65536}, false},
        BoundsCase{"OlderBaseAtInt32Max", 0, 0, {INT32_MAX, 0, 0}, false},
        // Personalisable: the vid write (area + 138) and the descriptor (area + index x stride).
        BoundsCase{"PersonalisableDescriptorEndsAtLastByte", 1, 0xFE, {0, 1, ImageSize - 6 - 26}, true},
        BoundsCase{"PersonalisableDescriptorOnePast", 1, 0xFE, {0, 1, ImageSize - 6 - 25}, false},
        BoundsCase{"PersonalisableVidPastTheEnd", 2, 0xFE, {ImageSize - 6 - 139, 0, 0}, false},
        BoundsCase{"PersonalisableNegativeDescriptor", 5, 0xFE, {0, -1, 7}, false},
        BoundsCase{"PersonalisableBeyondTheBuffer", 6, 0xFE, {65536, 0, 0}, false}),
    [](const ::testing::TestParamInfo<BoundsCase>& row) { return std::string(row.param.name); });

} // namespace
} // namespace kestrel::update
