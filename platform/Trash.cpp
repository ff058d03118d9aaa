// The freedesktop.org home trash, written on descriptors.
//
// Layout: <data home>/Trash/files/NAME holds the file, <data home>/Trash/info/NAME.trashinfo
// tells where it came from and when. The info file is created first, with O_EXCL, so the name
// is claimed before anything is moved; it is written whole and synced before the move, so a
// file in files/ never sits beside an empty or half-written info file, even after a crash.
//
// Where the data home is:
// - XDG_DATA_HOME when it is set and absolute: the user's own setting, opened as given (symbolic
//   links in it followed, as every other reader of that variable does). When it is missing, only
//   its last component is created (mode 0700).
// - Otherwise <home>/.local/share. The home directory is opened as given, since homes reached
//   through a symbolic link are common. Below it, ".local" and "share" are held to the same rule
//   as the Trash itself: opened without following symbolic links, created with mode 0700 when
//   missing, and refused unless they are directories owned by the user.
//
// `Trash`, `files` and `info` are opened with O_NOFOLLOW|O_DIRECTORY, created with mode 0700 when
// missing, and refused unless owned by the user: a symbolic link or another owner's directory in
// their place is never followed or written into.
//
// The source is renamed by its path, resolved once by the rename itself. The caller is expected
// to have re-checked that path just before (the cache cleaner proves the chain of directories
// and the file's stamp). What remains is the short window between that check and the rename, in
// which a directory on the path could be swapped by someone with write access to it (only the
// user, for the cache trees). The worst outcome is that a different entry of the same name is
// moved: it still lands in the Trash with an info file naming the path it was reached by, so
// nothing is lost.
//
// Per file the work is what any trash must do: create the info file, write it, sync it, close
// it, rename the file. A missing source or one on another device is found by the rename, after
// the claim, which is then given up again.

#include "platform/Trash.h"

#include "platform/System.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace zuz::platform {
namespace {

constexpr std::string_view infoSuffix = ".trashinfo";
// Bounds the search for a free name; each collision costs one failed create.
constexpr unsigned maximumSuffix = 100000;

std::error_code errorFrom(int code) {
    return {code, std::generic_category()};
}
std::error_code lastError() {
    return errorFrom(errno);
}

// Opens the directory `name` inside `parentFd` without following a symbolic link, creating it
// with mode 0700 when missing, and accepts it only when the user owns it.
std::error_code openOwnedDirectory(int parentFd, const char* name, UniqueFd& out) {
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    UniqueFd fd(::openat(parentFd, name, flags));
    if (!fd && errno == ENOENT) {
        if (::mkdirat(parentFd, name, 0700) != 0 && errno != EEXIST)
            return lastError();
        fd.reset(::openat(parentFd, name, flags));
    }
    if (!fd)
        return lastError(); // ELOOP for a symbolic link, ENOTDIR for anything else
    struct stat st;
    if (::fstat(fd.get(), &st) != 0)
        return lastError();
    if (st.st_uid != ::geteuid())
        return errorFrom(EPERM);
    out = std::move(fd);
    return {};
}

// The directory that holds `Trash`; see the top of this file for the rules.
std::error_code openDataHome(const std::string& home, UniqueFd& out) {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/') {
        constexpr int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
        UniqueFd fd(::open(xdg, flags));
        if (!fd && errno == ENOENT) {
            if (::mkdir(xdg, 0700) != 0 && errno != EEXIST)
                return lastError();
            fd.reset(::open(xdg, flags));
        }
        if (!fd)
            return lastError();
        out = std::move(fd);
        return {};
    }
    if (home.empty() || home[0] != '/')
        return errorFrom(ENOENT);
    UniqueFd homeFd(::open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!homeFd)
        return lastError();
    UniqueFd local;
    if (auto error = openOwnedDirectory(homeFd.get(), ".local", local))
        return error;
    return openOwnedDirectory(local.get(), "share", out);
}

bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~' || c == '/';
}

// Byte by byte, so names that are not valid UTF-8 (or hold a newline, "%" or a space) decode
// back to exactly the same bytes.
std::string percentEncoded(std::string_view path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size() + path.size() / 2);
    for (const char ch : path) {
        const auto c = static_cast<unsigned char>(ch);
        if (isUnreserved(c)) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0x0F]);
        }
    }
    return out;
}

std::string infoText(std::string_view absolutePath) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char date[32] = "";
    if (::localtime_r(&now, &local))
        std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    std::string text = "[Trash Info]\nPath=";
    text += percentEncoded(absolutePath);
    text += "\nDeletionDate=";
    text += date;
    text += '\n';
    return text;
}

// NAME for the first try, NAME.2, NAME.3 ... after that; shortened so that the info file's name
// stays within NAME_MAX. The cut backs off over UTF-8 continuation bytes so that a multi-byte
// character is never split.
std::string trashName(std::string_view name, unsigned suffix) {
    std::string tail;
    if (suffix > 1)
        tail.append(".").append(std::to_string(suffix));
    const size_t limit = NAME_MAX - infoSuffix.size() - tail.size();
    if (name.size() > limit) {
        size_t cut = limit;
        const auto continuation = [&](size_t at) {
            return (static_cast<unsigned char>(name[at]) & 0xC0) == 0x80;
        };
        for (int i = 0; i < 3 && cut > 0 && continuation(cut); ++i)
            --cut;
        name = name.substr(0, cut);
    }
    std::string out(name);
    out += tail;
    return out;
}

std::error_code writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return lastError();
        }
        if (n == 0)
            return errorFrom(EIO);
        text.remove_prefix(static_cast<size_t>(n));
    }
    return {};
}

// Writes, syncs and closes a just-claimed info file.
std::error_code finishInfoFile(UniqueFd fd, std::string_view text) {
    if (auto error = writeAll(fd.get(), text))
        return error;
    if (::fsync(fd.get()) != 0)
        return lastError();
    if (::close(fd.release()) != 0 && errno != EINTR)
        return lastError();
    return {};
}

} // namespace

Trash::Trash() : Trash(homeDirectory()) {}

Trash::Trash(std::string home) : home_(std::move(home)) {}

std::error_code Trash::open() {
    UniqueFd dataHome;
    if (auto error = openDataHome(home_, dataHome))
        return error;
    UniqueFd trash;
    if (auto error = openOwnedDirectory(dataHome.get(), "Trash", trash))
        return error;
    UniqueFd files;
    UniqueFd info;
    if (auto error = openOwnedDirectory(trash.get(), "files", files))
        return error;
    if (auto error = openOwnedDirectory(trash.get(), "info", info))
        return error;
    files_ = std::move(files);
    info_ = std::move(info);
    return {};
}

std::error_code Trash::move(const std::string& absolutePath) {
    const size_t slash = absolutePath.rfind('/');
    if (absolutePath.empty() || absolutePath[0] != '/' || slash == std::string::npos)
        return errorFrom(EINVAL);
    const std::string name = absolutePath.substr(slash + 1);
    if (name.empty() || name == "." || name == "..")
        return errorFrom(EINVAL);

    if (!files_ || !info_) {
        if (auto error = open())
            return error;
    }

    const std::string text = infoText(absolutePath);
    unsigned& next = nextSuffix_.try_emplace(name, 1).first->second;
    for (unsigned suffix = next; suffix <= maximumSuffix; ++suffix) {
        const std::string stem = trashName(name, suffix);
        const std::string infoName = stem + std::string(infoSuffix);
        UniqueFd claim(::openat(info_.get(), infoName.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!claim) {
            if (errno == EEXIST)
                continue;
            return lastError();
        }
        // From here on, the claimed info file is ours and goes again on every failure.
        const auto release = [&](std::error_code error) {
            ::unlinkat(info_.get(), infoName.c_str(), 0);
            return error;
        };
        if (auto error = finishInfoFile(std::move(claim), text))
            return release(error);
        // RENAME_NOREPLACE: an entry already in files/ (an orphan without info file) is never
        // overwritten; the name is given up and the next one tried. A source on another file
        // system fails here with EXDEV: nothing is ever copied.
        if (::renameat2(AT_FDCWD, absolutePath.c_str(), files_.get(), stem.c_str(),
                        RENAME_NOREPLACE) == 0) {
            next = suffix + 1;
            return {};
        }
        const std::error_code error = lastError();
        release({});
        if (error != std::errc::file_exists)
            return error;
    }
    return errorFrom(EEXIST);
}

std::error_code moveToTrash(const std::string& absolutePath) {
    return Trash().move(absolutePath);
}

} // namespace zuz::platform
