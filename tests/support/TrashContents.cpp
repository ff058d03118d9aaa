#include "support/TrashContents.h"

#include "platform/Text.h"

#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace zuz::test {
namespace {

std::vector<std::string> namesIn(const std::string& directory) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(directory.c_str());
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

std::optional<std::string> readWhole(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    return text;
}

std::string printable(std::string_view bytes) {
    std::ostringstream out;
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7F)
            out << c;
        else
            out << "\\x"
                << "0123456789abcdef"[u >> 4] << "0123456789abcdef"[u & 15];
    }
    return out.str();
}

} // namespace

std::optional<std::string> percentDecoded(std::string_view text) {
    return platform::percentDecoded(text);
}

std::vector<TrashEntry> trashEntries(const std::string& trashDir) {
    std::map<std::string, TrashEntry> byName;
    for (const std::string& name : namesIn(trashDir + "/files")) {
        byName[name].name = name;
        byName[name].hasFile = true;
    }
    constexpr std::string_view suffix = ".trashinfo";
    for (const std::string& infoName : namesIn(trashDir + "/info")) {
        if (infoName.size() <= suffix.size() ||
            infoName.compare(infoName.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        const std::string name = infoName.substr(0, infoName.size() - suffix.size());
        TrashEntry& entry = byName[name];
        entry.name = name;
        entry.hasInfo = true;
        entry.infoText = readWhole(trashDir + "/info/" + infoName).value_or("");
        std::istringstream lines(entry.infoText);
        std::string line;
        while (std::getline(lines, line)) {
            if (line.rfind("Path=", 0) == 0)
                entry.originalPath = percentDecoded(line.substr(5));
            else if (line.rfind("DeletionDate=", 0) == 0)
                entry.deletionDate = line.substr(13);
        }
    }
    std::vector<TrashEntry> entries;
    for (auto& [name, entry] : byName)
        entries.push_back(std::move(entry));
    return entries;
}

KeptFile keep(const std::string& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return KeptFile{path, st.st_dev, st.st_ino};
}

::testing::AssertionResult nothingLost(const std::string& trashDir,
                                       const std::vector<KeptFile>& files) {
    // The whole entries by original path: the kill tests keep tens of thousands of files.
    std::unordered_multimap<std::string, std::string> entries;
    for (const TrashEntry& entry : trashEntries(trashDir)) {
        if (entry.hasFile && entry.hasInfo && entry.originalPath)
            entries.emplace(*entry.originalPath, entry.name);
    }
    for (const KeptFile& file : files) {
        struct stat st {};
        if (::lstat(file.path.c_str(), &st) == 0 && st.st_dev == file.device &&
            st.st_ino == file.inode)
            continue;
        bool found = false;
        const auto [first, last] = entries.equal_range(file.path);
        for (auto entry = first; entry != last; ++entry) {
            const std::string inTrash = trashDir + "/files/" + entry->second;
            if (::lstat(inTrash.c_str(), &st) == 0 && st.st_dev == file.device &&
                st.st_ino == file.inode)
                found = true;
        }
        if (!found)
            return ::testing::AssertionFailure()
                   << printable(file.path) << " is neither in place nor in the Trash";
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult trashConsistent(const std::string& trashDir,
                                           const std::set<std::string>& orphans) {
    for (const TrashEntry& entry : trashEntries(trashDir)) {
        if (orphans.count(entry.name))
            continue;
        if (!entry.hasFile)
            return ::testing::AssertionFailure()
                   << "info file without file: " << printable(entry.name);
        if (!entry.hasInfo)
            return ::testing::AssertionFailure()
                   << "file without info file: " << printable(entry.name);
        if (!entry.originalPath)
            return ::testing::AssertionFailure()
                   << "no readable Path= for " << printable(entry.name);
    }
    return ::testing::AssertionSuccess();
}

std::optional<std::vector<std::string>> trashListPaths(const std::string& home) {
    constexpr const char* trashList = "/usr/bin/trash-list";
    if (::access(trashList, X_OK) != 0)
        return std::nullopt;
    const std::string command = "env -u XDG_DATA_HOME HOME='" + home + "' " + trashList;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return std::nullopt;
    std::string listing;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        listing.append(buffer, n);
    if (::pclose(pipe) != 0)
        return std::nullopt;
    // "YYYY-MM-DD HH:MM:SS PATH" per entry.
    std::vector<std::string> paths;
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t first = line.find(' ');
        const size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
        if (second == std::string::npos)
            return std::nullopt;
        paths.push_back(line.substr(second + 1));
    }
    return paths;
}

std::error_code moveByPath(platform::Trash& trash, const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return std::make_error_code(std::errc::invalid_argument);
    const std::string parent = slash == 0 ? "/" : path.substr(0, slash);
    const int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return {errno, std::generic_category()};
    const std::string name = path.substr(slash + 1);
    struct stat st {};
    ::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW);
    const std::error_code error = trash.move(fd, name, path, {st.st_dev, st.st_ino, std::nullopt});
    ::close(fd);
    return error;
}

std::error_code moveByPath(platform::Trash&& trash, const std::string& path) {
    return moveByPath(trash, path);
}

} // namespace zuz::test
