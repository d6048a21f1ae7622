#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

#include "ui/Ui.h"
#include "ui/UpdateLog.h"
#include "update/UpdateState.h"

namespace kestrel::update {

// Where the personalisation area lies in the image: the string address file's three numbers.
struct StringAddress {
    int32_t base = 0;
    int32_t index = 0;
    int32_t stride = 0;
};

// Reads base, index and stride from the first 12 bytes of the string address file. A missing or
// short file (fewer than 12 bytes) is reported with a box and a report line, and gives false.
bool ReadStringAddress(const std::filesystem::path& workDir, const std::string& fileName,
                       StringAddress& address, ui::Ui& ui, ui::UpdateLog& log);

// How reading an image file ended; length is the file's length where it was told.
enum class ImageRead { Read, CannotOpen, LengthUnknown, TooLarge, Empty };
struct ImageReadResult {
    ImageRead result = ImageRead::CannotOpen;
    int64_t length = -1;
};

// Reads the whole image file into the image buffer (1 to capacity bytes) without reporting; a
// refused file leaves the buffer as it was.
ImageReadResult LoadImageFile(const std::filesystem::path& workDir, const std::string& fileName, RomImage& image,
                              uint32_t capacity);
// The box and the report line of a refused image file.
void ReportImageRead(const ImageReadResult& read, const std::string& fileName, ui::Ui& ui, ui::UpdateLog& log);

// Reads the whole image file into the image buffer (1 to 65536 bytes). Failures are reported with
// a box and a report line, and give false.
bool ReadRomImage(const std::filesystem::path& workDir, const std::string& fileName, RomImage& image,
                  ui::Ui& ui, ui::UpdateLog& log);

} // namespace kestrel::update
