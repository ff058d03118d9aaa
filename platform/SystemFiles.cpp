#include "platform/SystemFiles.h"

#include "platform/DirectoryReader.h"
#include "platform/FileIO.h"
#include "platform/UniqueFd.h"

#include <cerrno>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/sysmacros.h>
#endif

namespace zuz::platform {

SystemFiles::SystemFiles(std::string root) : root_(std::move(root)) {
    while (root_.size() > 1 && root_.back() == '/')
        root_.pop_back();
}

std::string SystemFiles::under(std::string_view path) const {
    if (root_ == "/" || root_.empty())
        return std::string(path);
    return root_ + std::string(path);
}

std::optional<std::string> SystemFiles::read(std::string_view path, size_t limit) const {
    const std::string full = under(path);
    // Non-blocking, so that a FIFO put in place of a file cannot stall the reader.
    UniqueFd fd(::open(full.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd)
        return std::nullopt;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return readAll(fd.get(), limit);
}

SystemFiles::Listing SystemFiles::list(std::string_view path, size_t limit) const {
    Listing listing;
    const std::string full = under(path);
    UniqueFd fd(::open(full.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) {
        listing.state = errno == ENOENT || errno == ENOTDIR ? Listing::State::absent
                                                            : Listing::State::unreadable;
        return listing;
    }
    auto reader = DirectoryReader::open(fd.get());
    if (!reader) {
        listing.state = Listing::State::unreadable;
        return listing;
    }
    std::string_view name;
    for (;;) {
        const DirectoryReader::Status status = reader->next(name);
        if (status == DirectoryReader::Status::end)
            break;
        if (status == DirectoryReader::Status::error || listing.names.size() >= limit) {
            listing.names.clear();
            listing.state = Listing::State::unreadable;
            return listing;
        }
        listing.names.emplace_back(name);
    }
    listing.state = Listing::State::listed;
    return listing;
}

std::optional<bool> SystemFiles::exists(std::string_view path) const {
    struct stat st {};
    if (::lstat(under(path).c_str(), &st) == 0)
        return true;
    if (errno == ENOENT || errno == ENOTDIR)
        return false;
    return std::nullopt;
}

std::optional<bool> SystemFiles::isDirectory(std::string_view path) const {
    struct stat st {};
    if (::lstat(under(path).c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    if (errno == ENOENT || errno == ENOTDIR)
        return false;
    return std::nullopt;
}

std::optional<std::string> SystemFiles::linkTargetName(std::string_view path) const {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink(under(path).c_str(), buffer, sizeof buffer);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer)
        return std::nullopt;
    std::string_view target(buffer, static_cast<size_t>(n));
    while (target.size() > 1 && target.back() == '/')
        target.remove_suffix(1);
    const size_t slash = target.rfind('/');
    if (slash != std::string_view::npos)
        target.remove_prefix(slash + 1);
    if (target.empty() || target == "." || target == "..")
        return std::nullopt;
    return std::string(target);
}

std::optional<std::string> kernelRelease() {
    struct utsname names {};
    if (::uname(&names) != 0 || names.release[0] == '\0')
        return std::nullopt;
    return std::string(names.release);
}

std::optional<VolumeFacts> volumeFacts(const std::string& path) {
#ifdef __linux__
    struct statx st {};
    if (::statx(AT_FDCWD, path.c_str(), AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_MNT_ID,
                &st) != 0)
        return std::nullopt;
    VolumeFacts facts;
    facts.encrypted = (st.stx_attributes_mask & STATX_ATTR_ENCRYPTED) != 0 &&
                      (st.stx_attributes & STATX_ATTR_ENCRYPTED) != 0;
    facts.major = st.stx_dev_major;
    facts.minor = st.stx_dev_minor;
    facts.mount = (st.stx_mask & STATX_MNT_ID) != 0 ? st.stx_mnt_id : 0;
    return facts;
#else
    (void)path;
    return std::nullopt;
#endif
}

} // namespace zuz::platform
