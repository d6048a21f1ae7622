#include "update/ImageFile.h"

#include <array>
#include <cstring>
#include <optional>

#include "platform/OperatorFile.h"
#include "platform/WireLayouts.h"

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
    const auto file = ReadFile(workDir, fileName, 12);
    if (!file) {
        ShowErrorAndLog(ui, log, "Error!!! Can Not Open " + fileName + " String address file.");
        return false;
    }
    // A file of 9 to 11 bytes would leave part of the stride unknown: it is as short as one of 8.
    if (file->bytes.size() != 12) {
        ShowErrorAndLog(ui, log, "Error!!! Problem reading file" + fileName);
        return false;
    }
    std::array<uint8_t, 12> bytes{};
    std::memcpy(bytes.data(), file->bytes.data(), bytes.size());
    address.base = LittleEndian32(&bytes[0]);
    address.index = LittleEndian32(&bytes[4]);
    address.stride = LittleEndian32(&bytes[8]);
    return true;
}

bool ReadRomImage(const std::filesystem::path& workDir, const std::string& fileName, RomImage& image,
                  ui::Ui& ui, ui::UpdateLog& log) {
    const auto file = ReadFile(workDir, fileName, RomImageCapacity);
    if (!file) {
        ShowErrorAndLog(ui, log, "Error!!! Can Not Open " + fileName + " ISP Binary ROM Code");
        return false;
    }
    if (file->length < 0) {
        ShowErrorAndLog(ui, log, "Error!!! File length error !!!,-1");
        return false;
    }
    if (file->length > static_cast<int64_t>(RomImageCapacity)) {
        ShowErrorAndLog(ui, log, "Error!!! File too large !!!, " + std::to_string(file->length));
        return false;
    }
    if (file->bytes.empty()) {
        ShowErrorAndLog(ui, log, "Error!!! Problem reading file!!!", "Error!!! Problem reading ROM code file!!!");
        return false;
    }
    std::memcpy(image.bytes.data(), file->bytes.data(), file->bytes.size());
    image.length = static_cast<int32_t>(file->bytes.size());
    return true;
}

} // namespace kestrel::update
