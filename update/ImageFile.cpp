#include "update/ImageFile.h"

#include <array>
#include <fstream>
#include <system_error>

namespace kestrel::update {
namespace {

void Refuse(ui::Ui& ui, ui::UpdateLog& log, const std::string& box, const std::string& line) {
    ui::ShowError(ui, box);
    log.AppendLine(line);
}

void Refuse(ui::Ui& ui, ui::UpdateLog& log, const std::string& text) { Refuse(ui, log, text, text); }

// An empty name would open the working directory itself, which reads as nothing.
bool OpenOperatorFile(const std::filesystem::path& workDir, const std::string& fileName, std::ifstream& file) {
    if (fileName.empty()) return false;
    const auto path = workDir / fileName;
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) return false;
    file.open(path, std::ios::binary);
    return file.is_open();
}

int32_t LittleEndian32(const uint8_t* bytes) {
    return static_cast<int32_t>(uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
                                uint32_t{bytes[3]} << 24);
}

} // namespace

bool ReadStringAddress(const std::filesystem::path& workDir, const std::string& fileName,
                       StringAddress& address, ui::Ui& ui, ui::UpdateLog& log) {
    std::ifstream file;
    if (!OpenOperatorFile(workDir, fileName, file)) {
        Refuse(ui, log, "Error!!! Can Not Open " + fileName + " String address file.");
        return false;
    }
    // A file of 9 to 11 bytes would leave part of the stride unknown: it is as short as one of 8.
    std::array<uint8_t, 12> bytes{};
    file.read(reinterpret_cast<char*>(bytes.data()), bytes.size());
    if (file.gcount() != static_cast<std::streamsize>(bytes.size())) {
        Refuse(ui, log, "Error!!! Problem reading file" + fileName);
        return false;
    }
    address.base = LittleEndian32(&bytes[0]);
    address.index = LittleEndian32(&bytes[4]);
    address.stride = LittleEndian32(&bytes[8]);
    return true;
}

bool ReadRomImage(const std::filesystem::path& workDir, const std::string& fileName, RomImage& image,
                  ui::Ui& ui, ui::UpdateLog& log) {
    std::ifstream file;
    if (!OpenOperatorFile(workDir, fileName, file)) {
        Refuse(ui, log, "Error!!! Can Not Open " + fileName + " ISP Binary ROM Code");
        return false;
    }
    file.seekg(0, std::ios::end);
    const std::streamoff length = file.tellg();
    if (length < 0) {
        Refuse(ui, log, "Error!!! File length error !!!,-1");
        return false;
    }
    if (length > static_cast<std::streamoff>(RomImageCapacity)) {
        Refuse(ui, log, "Error!!! File too large !!!, " + std::to_string(length));
        return false;
    }
    file.seekg(0, std::ios::beg);
    file.read(reinterpret_cast<char*>(image.bytes.data()), length);
    const std::streamsize got = file.gcount();
    if (got <= 0) {
        Refuse(ui, log, "Error!!! Problem reading file!!!", "Error!!! Problem reading ROM code file!!!");
        return false;
    }
    image.length = static_cast<int32_t>(got);
    return true;
}

} // namespace kestrel::update
