#include "platform/OperatorFile.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

namespace kestrel::platform {

std::optional<OperatorFile> ReadOperatorFile(const std::filesystem::path& path, size_t limit) {
    std::error_code error;
    // A directory opens as a stream on some systems and fails only at the first read.
    if (std::filesystem::is_directory(path, error)) return std::nullopt;
    try {
        std::ifstream in(path, std::ios::binary);
        if (!in) return std::nullopt;
        OperatorFile file;
        in.seekg(0, std::ios::end);
        const std::streamoff end = in.tellg();
        file.length = end < 0 ? -1 : static_cast<int64_t>(end);
        in.clear();
        in.seekg(0, std::ios::beg);
        if (file.length >= 0) {
            file.bytes.resize(std::min<uint64_t>(static_cast<uint64_t>(file.length), limit));
            in.read(file.bytes.data(), static_cast<std::streamsize>(file.bytes.size()));
            file.bytes.resize(static_cast<size_t>(in.gcount()));
        } else {
            std::istreambuf_iterator<char> it(in), last;
            for (; it != last && file.bytes.size() < limit; ++it) file.bytes += *it;
        }
        if (in.bad()) return std::nullopt;
        return file;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace kestrel::platform
