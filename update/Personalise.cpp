/*
 * Turns the operator's update data and the serial descriptor into a list of byte writes for an
 * image, then applies all of them or none. PersonalisationWrites picks the layout from
 * ImageKindOf. Personalisable images get field writes at fixed offsets from base + 6, older images
 * a single descriptor write, and fixed images nothing. WritesFitImage checks every write against
 * the bytes read before PersonaliseImage copies any, so a bad string address leaves the image
 * untouched. Offsets are computed in 64 bits, so sums and products of the 32-bit address numbers
 * cannot overflow.
 */
#include "update/Personalise.h"

#include <algorithm>

namespace kestrel::update {
namespace {

template <size_t N>
std::vector<uint8_t> FirstBytes(const std::array<uint8_t, N>& field, size_t count) {
    // Takes at most N bytes, so a count larger than the field is cut to the field's size.
    return {field.begin(), field.begin() + static_cast<std::ptrdiff_t>(std::min(count, N))};
}

std::vector<uint8_t> LowByteFirst(uint32_t value) {
    // 0x1234 gives {0x34, 0x12}; bits above 16 are dropped.
    return {static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>((value >> 8) & 0xFF)};
}

// Two bytes per character plus two: 10 characters give 22. From 127 characters the result wraps in
// a byte, so 127 gives 0.
uint8_t DescriptorLength(uint32_t characters) { return static_cast<uint8_t>(2 * (characters + 1)); }

std::vector<ImageWrite> PersonalisableWrites(uint8_t type, const StringAddress& address,
                                             const SerialDescriptor& descriptor,
                                             const info::UpdateData& data) {
    const int64_t area = int64_t{address.base} + PersonalArea::FromBase;
    // Only types 1 and 2 carry the descriptor length bytes; types 5 and 6 get the text alone.
    const bool withLengthBytes = type == 1 || type == 2;
    std::vector<ImageWrite> writes;
    auto write = [&](int64_t offset, std::vector<uint8_t> bytes) { writes.push_back({area + offset, std::move(bytes)}); };

    if (data.vidValid) write(PersonalArea::VendorId, LowByteFirst(data.vid));
    if (data.pidValid) write(PersonalArea::ProductId, LowByteFirst(data.pid));
    if (data.manufacturerLength != 0) {
        if (withLengthBytes) write(PersonalArea::ManufacturerLength, {DescriptorLength(data.manufacturerLength)});
        write(PersonalArea::Manufacturer, FirstBytes(data.manufacturerText, 24));
    }
    if (data.productLength != 0) {
        if (withLengthBytes) write(PersonalArea::ProductLength, {DescriptorLength(data.productLength)});
        write(PersonalArea::Product, FirstBytes(data.productText, 24));
    }
    if (data.serialValid) {
        // The bytes between the characters are the descriptor's high bytes: they stay.
        for (int64_t i = 0; i < 12; ++i) write(PersonalArea::Serial + 2 * i, {data.serialText[static_cast<size_t>(i)]});
    }
    if (data.inqVendorValid) write(PersonalArea::InquiryVendor, FirstBytes(data.inqVendorText, 8));
    if (data.inqProductValid) write(PersonalArea::InquiryProduct, FirstBytes(data.inqProductText, 16));
    if (data.inqVersionValid) write(PersonalArea::InquiryVersion, FirstBytes(data.inqVersionText, 4));
    // Only type 6 images have the device-setting field.
    if (type == 6 && data.deviceSettingValid) write(PersonalArea::DeviceSetting, FirstBytes(data.deviceSetting, 26));
    if (!data.serialValid) {
        // This write goes through the lambda, so it lands at base + 6 + index × stride. It comes
        // last and therefore wins over any field it overlaps.
        write(int64_t{address.index} * int64_t{address.stride}, {descriptor.begin(), descriptor.end()});
    }
    return writes;
}

ImageWrite OlderImageWrite(const StringAddress& address, SerialDescriptor descriptor, const info::UpdateData& data) {
    if (data.serialValid) {
        // The serial characters go to descriptor bytes 2, 4, …, 24, past the two-byte header,
        // leaving the high bytes between them as they are.
        for (size_t i = 0; i < 12; ++i) descriptor[2 + 2 * i] = data.serialText[i];
    }
    // For example, base 100, index 3 and stride 40 give 100 + 120 + 2 = 222.
    const int64_t offset = int64_t{address.base} + int64_t{address.index} * int64_t{address.stride} + OlderDescriptorOffset;
    return {offset, {descriptor.begin(), descriptor.end()}};
}

} // namespace

std::vector<ImageWrite> PersonalisationWrites(ImageHeader header, const StringAddress& address,
                                              const SerialDescriptor& descriptor,
                                              const info::UpdateData& updateData) {
    switch (ImageKindOf(header)) {
    case ImageKind::PersonalisableFe: return PersonalisableWrites(header.type, address, descriptor, updateData);
    case ImageKind::Older: return {OlderImageWrite(address, descriptor, updateData)};
    case ImageKind::FixedFe:
    case ImageKind::FixedFc: return {};
    }
    // Reached only for a value outside the four enumerators.
    return {};
}

bool WritesFitImage(const std::vector<ImageWrite>& writes, int32_t length) {
    // A negative length clamps to 0, so any write fails the check; an empty list of writes always
    // passes.
    const int64_t end = std::clamp<int64_t>(length, 0, RomImageCapacity);
    return std::all_of(writes.begin(), writes.end(), [&](const ImageWrite& w) {
        // A negative offset is refused, as is any write whose last byte would pass the clamped
        // end.
        return w.offset >= 0 && w.offset + static_cast<int64_t>(w.bytes.size()) <= end;
    });
}

PersonaliseResult PersonaliseImage(RomImage& image, const StringAddress& address,
                                   const SerialDescriptor& descriptor, const info::UpdateData& updateData) {
    // The header is taken from bytes 0 and 1 regardless of image.length.
    const ImageHeader header{image.bytes[0], image.bytes[1]};
    const auto writes = PersonalisationWrites(header, address, descriptor, updateData);
    if (!WritesFitImage(writes, image.length)) return PersonaliseResult::OutsideImage;
    for (const auto& w : writes) {
        // Every write has passed the bounds check above, so each copy stays within the first
        // image.length bytes.
        std::copy(w.bytes.begin(), w.bytes.end(), image.bytes.begin() + w.offset);
    }
    return PersonaliseResult::Done;
}

} // namespace kestrel::update
