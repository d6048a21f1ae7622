#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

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

// Stores a short text (a few dozen bytes) in an operator's file so that the file stays the same
// file: its owner, group and mode, and its inode when other names link to it. A name that is a
// symbolic link is followed and the file it names is saved.
//  - A single-link file in a folder we may create files in is replaced whole: the text goes into a
//    file beside it that gets the old owner, group and mode, is synced and renamed over it, and the
//    folder is synced. A missing file is created this way.
//  - A file with other hard links, in a folder we may not write, or whose owner and group a new file
//    could not get, is rewritten in place: a longer text first grows the file with blanks, the text
//    is written over the start in one write and synced, and only then is the file cut to its length.
//    Until the cut the tail of a longer old text follows the new one, so the format must end the new
//    text where a reader stops (SERIAL.TXT's counter ends with a blank after its third number).
// At every moment the file holds the old text or the new one in full. A file we may not write is
// never touched, whatever its folder allows. False when the text could not be stored; the old text
// is then still there.
bool SaveOperatorFile(const std::filesystem::path& file, std::string_view text);

// Rewrites the short text of a file open for writing in place, the way SaveOperatorFile rewrites a
// linked file: the file keeps its inode (and the locks taken on it), and holds the old text or the
// new one in full at every moment, with the old tail behind a shorter new text until the final cut.
bool RewriteOpenFileInPlace(int fd, std::string_view text);

} // namespace kestrel::platform
