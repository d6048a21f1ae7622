#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "info/UpdateData.h"
#include "update/ImageFile.h"
#include "update/ImageKind.h"
#include "update/SerialNumber.h"
#include "update/UpdateState.h"

namespace kestrel::update {

// Offsets from PersonalisationBase (the string address's base + 6) in a personalisable image.
namespace PersonalArea {
inline constexpr int64_t FromBase = 6;
inline constexpr int64_t ManufacturerLength = 26;
inline constexpr int64_t Manufacturer = 28; // 24
inline constexpr int64_t ProductLength = 52;
inline constexpr int64_t Product = 54;      // 24
inline constexpr int64_t Serial = 80;       // 12 characters, every second byte
inline constexpr int64_t VendorId = 138;    // low byte first
inline constexpr int64_t ProductId = 140;   // low byte first
inline constexpr int64_t InquiryVersion = 148;  // 4
inline constexpr int64_t InquiryVendor = 156;   // 8
inline constexpr int64_t InquiryProduct = 164;  // 16
inline constexpr int64_t DeviceSetting = 182;   // 26
} // namespace PersonalArea

// Older images carry the descriptor two bytes after the string entry the address names.
inline constexpr int64_t OlderDescriptorOffset = 2;

// One write into the image, at an offset from its first byte.
struct ImageWrite {
    int64_t offset = 0;
    std::vector<uint8_t> bytes;
};

// The writes that make an image of this kind specific to one reader, in the order they are made
// (the order decides where fields overlap). Fixed kinds get none.
std::vector<ImageWrite> PersonalisationWrites(ImageHeader header, const StringAddress& address,
                                              const SerialDescriptor& descriptor,
                                              const info::UpdateData& updateData);

// True when every write lies within the first length bytes of the image.
bool WritesFitImage(const std::vector<ImageWrite>& writes, int32_t length);

enum class PersonaliseResult {
    Done,
    OutsideImage, // the string address places a field outside the image: nothing was written
};

// Writes the serial number and the operator's update data into the image according to its kind.
// Either every write is made or, when one would fall outside the bytes read, none.
PersonaliseResult PersonaliseImage(RomImage& image, const StringAddress& address,
                                   const SerialDescriptor& descriptor, const info::UpdateData& updateData);

} // namespace kestrel::update
