/*
 * Loads the two operator files an update needs: the string address file, decoded as three
 * little-endian 32-bit numbers, and the firmware image, copied whole into a caller's buffer. Image
 * loading is split in two. LoadImageFile only classifies the outcome, and ReportImageRead turns
 * that outcome into a box and a report line. ReadRomImage runs both with the standard capacity.
 * Every read goes through ReadFile, which refuses an empty name before touching the disk and
 * passes a byte limit to the platform reader.
 */
#include "update/ImageFile.h"

#include <array>
#include <cstring>
#include <optional>

#include "platform/OperatorFile.h"
#include "platform/WireLayouts.h"
#include "update/Texts.h"

namespace kestrel::update {
namespace {

using ui::ShowErrorAndLog;

// An empty name would name the working directory itself, which reads as nothing.
std::optional<platform::OperatorFile> ReadFile(const std::filesystem::path& workDir, const std::string& fileName,
                                               size_t limit) {
    if (fileName.empty()) return std::nullopt;
    return platform::ReadOperatorFile(workDir / fileName, limit);
}

int32_t LittleEndian32(const uint8_t* bytes) { return static_cast<int32_t>(platform::GetLe32(bytes)); }

} // namespace

bool ReadStringAddress(const std::filesystem::path& workDir, const std::string& fileName,
                       StringAddress& address, ui::Ui& ui, ui::UpdateLog& log) {
    // Only a result of exactly 12 bytes is accepted below; a missing file and an empty name both
    // end here with the same cannot-open message.
    const auto file = ReadFile(workDir, fileName, 12);
    if (!file) {
        ShowErrorAndLog(ui, log, texts::CannotOpenPrefix + fileName + texts::AddressFileSuffix);
        return false;
    }
    // A file of 9 to 11 bytes would leave part of the stride unknown: it is as short as one of 8.
    if (file->bytes.size() != 12) {
        ShowErrorAndLog(ui, log, texts::AddressFileShortPrefix + fileName);
        return false;
    }
    // Copying into a fixed 12-byte array keeps the three reads at offsets 0, 4 and 8 within a
    // buffer of known size.
    std::array<uint8_t, 12> bytes{};
    std::memcpy(bytes.data(), file->bytes.data(), bytes.size());
    // Bytes 0–3 give base, 4–7 index and 8–11 stride, low byte first: 10 00 00 00 gives 16. Values
    // above 0x7FFFFFFF come out negative after the cast to int32_t.
    address.base = LittleEndian32(&bytes[0]);
    address.index = LittleEndian32(&bytes[4]);
    address.stride = LittleEndian32(&bytes[8]);
    return true;
}

ImageReadResult LoadImageFile(const std::filesystem::path& workDir, const std::string& fileName, RomImage& image,
                              uint32_t capacity) {
    // The capacity doubles as the read limit, so the memory stick job can pass its own capacity
    // instead of RomImageCapacity.
    const auto file = ReadFile(workDir, fileName, capacity);
    if (!file) return {ImageRead::CannotOpen, -1};
    // A negative length means the platform could not tell the file's length; the image buffer is
    // not touched.
    if (file->length < 0) return {ImageRead::LengthUnknown, -1};
    // The told length, not the number of bytes returned, decides this, and it is kept so the
    // report can show it.
    if (file->length > static_cast<int64_t>(capacity)) return {ImageRead::TooLarge, file->length};
    if (file->bytes.empty()) return {ImageRead::Empty, file->length};
    // Only the bytes read are copied. Buffer bytes past them keep whatever an earlier image left,
    // and image.length marks where the valid part ends.
    std::memcpy(image.bytes.data(), file->bytes.data(), file->bytes.size());
    image.length = static_cast<int32_t>(file->bytes.size());
    return {ImageRead::Read, file->length};
}

// Read produces no output, so callers may pass any result through here unconditionally.
void ReportImageRead(const ImageReadResult& read, const std::string& fileName, ui::Ui& ui, ui::UpdateLog& log) {
    switch (read.result) {
    case ImageRead::Read:
        break;
    case ImageRead::CannotOpen:
        ShowErrorAndLog(ui, log, texts::CannotOpenPrefix + fileName + texts::ImageFileSuffix);
        break;
    case ImageRead::LengthUnknown:
        ShowErrorAndLog(ui, log, texts::ImageLengthUnknown);
        break;
    case ImageRead::TooLarge:
        ShowErrorAndLog(ui, log, texts::ImageTooLargePrefix + std::to_string(read.length));
        break;
    case ImageRead::Empty:
        // The empty case uses the two-text form: one text for the box and a different one for the
        // report line.
        ShowErrorAndLog(ui, log, texts::ImageEmptyBox, texts::ImageEmptyLine);
        break;
    }
}

bool ReadRomImage(const std::filesystem::path& workDir, const std::string& fileName, RomImage& image,
                  ui::Ui& ui, ui::UpdateLog& log) {
    // RomImageCapacity is the 1-to-65536 bound the header states; the report is made before the
    // verdict is returned.
    const auto read = LoadImageFile(workDir, fileName, image, RomImageCapacity);
    ReportImageRead(read, fileName, ui, log);
    return read.result == ImageRead::Read;
}

} // namespace kestrel::update
