#include "platform/AppendLog.h"

#include "platform/FileIO.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zuz::platform {
namespace {

std::error_code lastError() {
    return {errno, std::generic_category()};
}

bool isOwnSingleFile(const struct stat& st) {
    return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1;
}

int syncData(int fd) {
#ifdef __APPLE__
    return ::fsync(fd);
#else
    return ::fdatasync(fd);
#endif
}

} // namespace

std::error_code AppendLog::open(int dirFd, const std::string& name, AppendLog& out) {
    UniqueFd fd(::openat(dirFd, name.c_str(),
                         O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    if (!fd)
        return lastError();
    struct stat st;
    if (::fstat(fd.get(), &st) != 0)
        return lastError();
    if (!isOwnSingleFile(st))
        return std::make_error_code(std::errc::operation_not_permitted);
    AppendLog log;
    if (st.st_size > 0) {
        char last = '\n';
        if (::pread(fd.get(), &last, 1, st.st_size - 1) != 1)
            return lastError();
        if (last != '\n')
            log.pending_ = "\n";
    }
    log.fd_ = std::move(fd);
    out = std::move(log);
    return {};
}

std::error_code AppendLog::flush() {
    if (pending_.empty())
        return {};
    if (!fd_)
        return std::make_error_code(std::errc::bad_file_descriptor);
    const std::error_code error = writeAll(fd_.get(), pending_);
    pending_.clear();
    unsynced_ = true;
    return error;
}

std::error_code AppendLog::sync() {
    if (auto error = flush())
        return error;
    if (!unsynced_)
        return {};
    unsynced_ = false;
    if (syncData(fd_.get()) != 0)
        return lastError();
    return {};
}

std::optional<std::vector<std::string>> readCompleteLines(int dirFd, const std::string& name) {
    UniqueFd fd(::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (!fd || ::fstat(fd.get(), &st) != 0 || !isOwnSingleFile(st))
        return std::nullopt;
    const auto text = readAll(fd.get());
    if (!text)
        return std::nullopt;
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text->find('\n', start)) != std::string::npos; start = end + 1)
        lines.emplace_back(*text, start, end - start);
    return lines;
}

std::error_code replaceFile(int dirFd, const std::string& name, std::string_view text) {
    const std::string temporary = "." + name + "." + std::to_string(::getpid()) + ".new";
    UniqueFd fd(::openat(dirFd, temporary.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd)
        return lastError();
    std::error_code error = writeAll(fd.get(), text);
    if (!error && ::fsync(fd.get()) != 0)
        error = lastError();
    if (!error && ::renameat(dirFd, temporary.c_str(), dirFd, name.c_str()) != 0)
        error = lastError();
    if (error) {
        ::unlinkat(dirFd, temporary.c_str(), 0);
        return error;
    }
    if (::fsync(dirFd) != 0)
        return lastError();
    return {};
}

} // namespace zuz::platform
