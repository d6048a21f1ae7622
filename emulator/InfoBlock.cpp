/*
 * Fills a zeroed 528-byte information block from one reader's settings by writing each field at a
 * fixed byte offset. Text fields are cut to their width and left unpadded, so unused bytes stay
 * zero; multi-byte arrays are copied whole. The serial is widened to 16-bit little-endian
 * characters, and the Memory Stick revision is written with each byte pair swapped, so "1.02"
 * lands as '.', '1', '2', '0'.
 */
#include "emulator/InfoBlock.h"

#include <algorithm>

#include "platform/WireLayouts.h"

namespace kestrel::emulator {
namespace {

namespace Offset {
constexpr size_t VendorId = 8;
constexpr size_t ProductId = 10;
constexpr size_t Manufacturer = 46;
constexpr size_t Product = 72;
constexpr size_t Serial = 98;
constexpr size_t FirmwareVersion = 148;
constexpr size_t InquiryProduct = 156;
constexpr size_t InquiryVendor = 176;
constexpr size_t InquiryRevision = 184;
constexpr size_t MsRevision = 188;
constexpr size_t BaseFirmwareVersion = 378;
constexpr size_t HardwareRevision = 382;
constexpr size_t Usb20FirmwareVersion = 520;
} // namespace Offset

// Copies at most width bytes; shorter text leaves the zero bytes already in the block, and text of
// exactly width bytes gets no terminator.
void PutText(uint8_t* at, std::string_view text, size_t width) {
    std::copy_n(text.begin(), std::min(text.size(), width), at);
}

// Copies all N bytes, with N fixed by the settings field's own array type.
template <size_t N>
void PutBytes(uint8_t* at, const std::array<uint8_t, N>& bytes) {
    std::copy(bytes.begin(), bytes.end(), at);
}

} // namespace

std::array<uint8_t, InfoBlockSize> BuildInfoBlock(const ReaderSettings& reader, std::string_view msRevisionText) {
    // Value-initialized, so every byte no field writes stays zero.
    std::array<uint8_t, InfoBlockSize> block{};
    uint8_t* b = block.data();
    platform::PutLe16(b + Offset::VendorId, reader.vid);
    platform::PutLe16(b + Offset::ProductId, reader.pid);
    PutText(b + Offset::Manufacturer, reader.manufacturer, 24);
    PutText(b + Offset::Product, reader.productName, 16);
    // The serial travels as 16-bit characters, low byte first.
    for (size_t i = 0; i < reader.serial.size() && i < 12; ++i)
        b[Offset::Serial + 2 * i] = static_cast<uint8_t>(reader.serial[i]);
    // Version arrays go in byte for byte, in the order the settings hold them.
    PutBytes(b + Offset::FirmwareVersion, reader.firmwareVersion);
    PutText(b + Offset::InquiryProduct, reader.inquiry.product, 16);
    PutText(b + Offset::InquiryVendor, reader.inquiry.vendor, 8);
    PutText(b + Offset::InquiryRevision, reader.inquiry.revision, 4);
    // The Memory Stick sub-controller stores its revision with each byte pair swapped.
    for (size_t i = 0; i < msRevisionText.size() && i < 8; ++i)
        b[Offset::MsRevision + (i ^ 1)] = static_cast<uint8_t>(msRevisionText[i]);
    PutBytes(b + Offset::BaseFirmwareVersion, reader.baseFirmwareVersion);
    PutBytes(b + Offset::HardwareRevision, reader.hardwareRevision);
    PutBytes(b + Offset::Usb20FirmwareVersion, reader.usb20FirmwareVersion);
    return block;
}

} // namespace kestrel::emulator
