#pragma once
// Takes a fuzz input apart from the front: bytes, small numbers and strings; past its end every
// read gives zeros and empty strings, so a target never reads outside the input.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace kestrel::fuzz {

class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    // A number from low to high inclusive.
    uint32_t Number(uint32_t low, uint32_t high) {
        uint32_t value = Byte();
        if (high - low > 0xFF) value = value << 8 | Byte();
        return low + value % (high - low + 1);
    }
    bool Flag() { return Byte() & 1; }
    // Up to maximum bytes, the length read first.
    std::string Text(size_t maximum) { return Take(Number(0, static_cast<uint32_t>(maximum))); }
    std::string Take(size_t count) {
        if (count > size_ - at_) count = size_ - at_;
        std::string out(reinterpret_cast<const char*>(data_ + at_), count);
        at_ += count;
        return out;
    }
    std::string Rest() { return Take(size_ - at_); }
    size_t Left() const { return size_ - at_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// A folder of this process's own under the temporary folder, made on first use and reused.
inline const std::filesystem::path& WorkFolder(const char* target) {
    static const std::filesystem::path folder = [&] {
        auto path = std::filesystem::temp_directory_path() /
                    (std::string("kestrel-") + target + "-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        return path;
    }();
    return folder;
}

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

} // namespace kestrel::fuzz
