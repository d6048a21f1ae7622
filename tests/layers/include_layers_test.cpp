#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

// The folders of the program include only folders below them, so a rule lives where its layer is
// and the emulated machine cannot borrow the code it is meant to check. The programs of tools/ and
// bench/ sit on top of the layers they use and nothing includes them: a tool may use every layer
// up to app/ but neither front end (it is a program of its own), a benchmark everything up to the
// front ends it measures (and, for the window's, Qt).

namespace {

namespace fs = std::filesystem;

// Folder -> the folders its files may include (besides itself).
const std::map<std::string, std::set<std::string>> Allowed = {
    {"ui", {}},
    {"platform", {}},
    {"platform/linux", {"platform"}},
    {"emulator", {"platform"}},
    {"device", {"ui", "platform"}},
    {"info", {"device", "ui", "platform"}},
    {"update", {"info", "device", "ui", "platform"}},
    {"app", {"update", "info", "device", "ui", "platform", "platform/linux", "emulator"}},
    {"cli", {"app", "update", "info", "device", "ui", "platform", "platform/linux", "emulator"}},
    {"gui", {"app", "update", "info", "device", "ui", "platform", "platform/linux", "emulator"}},
    {"tools", {"app", "update", "info", "device", "ui", "platform", "platform/linux", "emulator"}},
    {"bench", {"cli", "gui", "app", "update", "info", "device", "ui", "platform", "platform/linux", "emulator"}},
};

// The folder a project path belongs to: "platform/linux/X.h" -> "platform/linux", "gui/picture/X"
// -> "gui".
std::string FolderOf(const std::string& path) {
    if (path.rfind("platform/linux/", 0) == 0) return "platform/linux";
    return path.substr(0, path.find('/'));
}

struct Include {
    std::string file;
    std::string target;
};

std::vector<Include> ProjectIncludes(const fs::path& root) {
    static const std::regex include(R"(^\s*#\s*include\s*"([^"]+)\")");
    std::vector<Include> found;
    for (const auto& [folder, allowed] : Allowed) {
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            const auto extension = entry.path().extension();
            if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp")) continue;
            const std::string file = fs::relative(entry.path(), root).generic_string();
            if (FolderOf(file) != folder) continue; // platform/linux is walked on its own
            std::ifstream in(entry.path());
            std::string line;
            std::smatch match;
            while (std::getline(in, line)) {
                if (std::regex_search(line, match, include)) found.push_back({file, match[1]});
            }
        }
    }
    return found;
}

TEST(Layers, EveryFolderIncludesOnlyTheFoldersBelowIt) {
    const fs::path root = KESTREL_SOURCE_DIR;
    const auto includes = ProjectIncludes(root);
    ASSERT_FALSE(includes.empty()) << "no sources found under " << root;
    for (const auto& [file, target] : includes) {
        if (target.find('/') == std::string::npos) continue; // a generated or local header
        const std::string from = FolderOf(file);
        const std::string to = FolderOf(target);
        if (!Allowed.count(to)) continue; // not a program folder (tests/, a library)
        EXPECT_TRUE(to == from || Allowed.at(from).count(to)) << file << " includes " << target;
    }
}

TEST(Layers, OnlyTheWindowAndItsBenchmarkUseQt) {
    const fs::path root = KESTREL_SOURCE_DIR;
    static const std::regex qt(R"(^\s*#\s*include\s*<Q)");
    for (const auto& [folder, allowed] : Allowed) {
        if (folder == "gui" || folder == "bench") continue;
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            if (!entry.is_regular_file()) continue;
            std::ifstream in(entry.path());
            std::string line;
            while (std::getline(in, line)) EXPECT_FALSE(std::regex_search(line, qt)) << entry.path() << ": " << line;
        }
    }
}

TEST(Layers, OnlyThePlatformAndTheFrontEndsTalkToTheOperatingSystem) {
    const fs::path root = KESTREL_SOURCE_DIR;
    static const std::regex system(R"(^\s*#\s*include\s*<(unistd|fcntl|termios|dlfcn|sys/|scsi/|linux/))");
    for (const char* folder : {"ui", "emulator", "device", "info", "update", "app"}) {
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            if (!entry.is_regular_file()) continue;
            std::ifstream in(entry.path());
            std::string line;
            while (std::getline(in, line)) EXPECT_FALSE(std::regex_search(line, system)) << entry.path() << ": " << line;
        }
    }
}

} // namespace
