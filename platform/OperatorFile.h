#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>

namespace kestrel::platform {

// A file the operator gave (DEVICE.TXT, SERIAL.TXT, an image, an address file, a scenario).
struct OperatorFile {
    std::string bytes;  // from the start of the file, at most the limit asked for
    int64_t length = 0; // the whole file's length; -1 when it cannot be told
};

// Reads an operator's file. A missing file, a directory and a failing read all read as nothing,
// so each caller reports them with its one "cannot open" text.
std::optional<OperatorFile> ReadOperatorFile(const std::filesystem::path& path,
                                             size_t limit = std::numeric_limits<size_t>::max());

} // namespace kestrel::platform
