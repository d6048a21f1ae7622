/*
 * Gives each test its own directory under the system temporary folder, named from two
 * random_device draws. The constructor creates it, and the destructor removes it with everything
 * inside. Write and WriteBytes create or overwrite files there in binary, and Read returns a
 * file's bytes.
 */
#pragma once
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel::testing {

// A fresh directory under the system's temporary folder, removed with the object.
class TempDir {
public:
    TempDir() {
        std::random_device rd;
        path_ = std::filesystem::temp_directory_path() / ("kestrel-test-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code overload keeps the destructor from throwing; if removal fails, the
        // directory stays.
        std::filesystem::remove_all(path_, ec);
    }
    // Copying is deleted so that only one object removes the directory.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }

    std::filesystem::path Write(const std::string& name, std::string_view content) const {
        auto p = path_ / name;
        // The path is returned even if the write failed; Read of a missing file gives an empty
        // string.
        std::ofstream(p, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
        return p;
    }
    std::filesystem::path WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes) const {
        auto p = path_ / name;
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return p;
    }
    std::string Read(const std::string& name) const {
        std::ifstream in(path_ / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    std::filesystem::path path_;
};

} // namespace kestrel::testing
