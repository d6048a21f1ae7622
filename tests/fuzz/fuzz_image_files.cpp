// Drives the string address file and the image file of a programming job with arbitrary contents,
// then personalises the image: whatever the address says, every write stays inside the 65536-byte
// buffer (the address checker sees any that does not), none lands past the bytes read, and an
// address that places a field outside the image changes nothing. The image's header bytes also go
// through the compatibility checks for each reader family.
//
// Input: byte 0 chooses the address file's length (mostly 12), byte 1 which update data fields are
// set; the address file follows, and the rest is the image.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "device/DeviceTypes.h"
#include "tests/fuzz/FuzzInput.h"
#include "tests/support/RecordingUi.h"
#include "update/ImageFile.h"
#include "update/ImageKind.h"
#include "update/Personalise.h"

namespace {

using namespace kestrel;

template <size_t N>
void Fill(std::array<uint8_t, N>& field, std::string_view text) {
    std::fill(field.begin(), field.end(), uint8_t(' '));
    std::copy(text.begin(), text.end(), field.begin());
}

info::UpdateData UpdateDataOf(uint8_t fields) {
    info::UpdateData d;
    d.vid = 0x1D6B;
    d.vidValid = fields & 1;
    d.pid = 0x0104;
    d.pidValid = (fields >> 1) & 1;
    Fill(d.manufacturerText, "Kestrel Fuzz Works");
    d.manufacturerLength = (fields >> 2) & 1 ? 18 : 0;
    Fill(d.productText, "Card Reader Under Test");
    d.productLength = (fields >> 3) & 1 ? 22 : 0;
    d.serialText = {'S', 'E', 'R', 'I', 'A', 'L', '0', '0', '0', '0', '4', '2', 0};
    d.serialValid = (fields >> 4) & 1;
    Fill(d.inqVendorText, "KESTREL");
    d.inqVendorValid = (fields >> 5) & 1;
    Fill(d.inqProductText, "FUZZ READER");
    d.inqProductValid = (fields >> 6) & 1;
    d.inqVersionText = {'1', '.', '0', '0'};
    d.inqVersionValid = (fields >> 7) & 1;
    for (size_t i = 0; i < d.deviceSetting.size(); ++i) d.deviceSetting[i] = static_cast<uint8_t>(i * 9 + 1);
    d.deviceSettingValid = fields & 0x81 ? 1 : 0;
    return d;
}

constexpr update::SerialDescriptor Descriptor = {26, 3, '0', 3, 'A', 0, '2', 0, '6', 0, '0', 0, '3', 0,
                                                 '1', 0, '6', 0, '0', 0, '1', 0, '0', 0, '2', 0};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input input(data, size);
    const uint8_t lengthChoice = input.Byte();
    const size_t addressLength = lengthChoice < 0x40 ? lengthChoice % 16 : 12;
    const info::UpdateData updateData = UpdateDataOf(input.Byte());
    const std::string addressFile = input.Take(addressLength);
    const std::string imageFile = input.Rest();

    const auto& folder = fuzz::WorkFolder("fuzz-image");
    fuzz::WriteFile(folder / "FW.adr", addressFile);
    fuzz::WriteFile(folder / "FW.BIN", imageFile);

    testing::RecordingUi ui;
    ui::UpdateLog log;
    update::StringAddress address;
    const bool addressRead = update::ReadStringAddress(folder, "FW.adr", address, ui, log);
    if (addressRead != (addressFile.size() >= 12)) std::abort(); // bytes past the twelfth are not read

    // The buffer keeps what an earlier job left beyond the new image.
    static auto image = std::make_unique<update::RomImage>();
    static auto before = std::make_unique<update::RomImage>();
    const bool imageRead = update::ReadRomImage(folder, "FW.BIN", *image, ui, log);
    if (imageRead != !imageFile.empty()) std::abort();
    if (imageRead) {
        if (image->length != static_cast<int32_t>(imageFile.size())) std::abort();
        if (!std::equal(imageFile.begin(), imageFile.end(), image->bytes.begin(),
                        [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; }))
            std::abort();
    }
    if (!addressRead || !imageRead) return 0;

    *before = *image;
    const auto result = update::PersonaliseImage(*image, address, Descriptor, updateData);
    if (result == update::PersonaliseResult::OutsideImage) {
        if (image->bytes != before->bytes) std::abort();
    } else if (!std::equal(image->bytes.begin() + image->length, image->bytes.end(),
                           before->bytes.begin() + image->length)) {
        std::abort();
    }

    // An image the checks let through suits the family: a group's own kind, or any for others.
    const update::ImageHeader header{before->bytes[0], before->bytes[1]};
    struct Family {
        std::array<uint8_t, 3> revision;
        std::string_view code;
        bool (*suits)(update::ImageHeader);
    };
    const Family families[] = {
        {{0x58, 0x07, 0x01}, "580701", [](update::ImageHeader h) { return h.marker == 0xFE && h.type == 3; }},
        {{0x57, 0x20, 0x00}, "572000", [](update::ImageHeader h) { return h.marker == 0xFC && h.type == 4; }},
        {{0x56, 0x40, 0x11}, "564011",
         [](update::ImageHeader h) { return h.marker == 0xFE && (h.type == 5 || h.type == 6); }},
        {device::HardwareVersion1, "611843",
         [](update::ImageHeader h) { return h.marker == 0xFE && (h.type & 0x0F) == 2; }},
        {device::HardwareVersion2, "613843",
         [](update::ImageHeader h) { return h.marker == 0xFE && (h.type & 0x0F) == 2; }},
        {{0x12, 0x34, 0x56}, "123456",
         [](update::ImageHeader h) {
             const bool lowTwo = h.marker == 0xFE && (h.type & 0x0F) == 2;
             const bool own = (h.marker == 0xFE && (h.type == 3 || h.type == 5 || h.type == 6)) ||
                              (h.marker == 0xFC && h.type == 4);
             return !lowTwo && !own;
         }},
    };
    for (const Family& family : families) {
        const auto message = update::FirstFailedCheck(header, {family.revision, family.code});
        if (message ? message->empty() : !family.suits(header)) std::abort();
    }
    return 0;
}
