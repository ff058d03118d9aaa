#include "support/FileSnapshot.h"

#include <fcntl.h>
#include <unistd.h>

namespace zuz::test {

std::string bytesOf(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOATIME);
    if (fd < 0)
        return {};
    std::string bytes;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, static_cast<size_t>(got));
    ::close(fd);
    return bytes;
}

FileSnapshot snapshot(const std::string& path) {
    FileSnapshot file{path, bytesOf(path), {}};
    ::lstat(path.c_str(), &file.status);
    return file;
}

::testing::AssertionResult isBackAsItWas(const FileSnapshot& file) {
    struct stat now {};
    if (::lstat(file.path.c_str(), &now) != 0)
        return ::testing::AssertionFailure() << file.path << " is not back";
    const auto same = [](const timespec& a, const timespec& b) {
        return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    };
    if (now.st_ino != file.status.st_ino || now.st_mode != file.status.st_mode ||
        now.st_uid != file.status.st_uid || !same(now.st_mtim, file.status.st_mtim) ||
        !same(now.st_atim, file.status.st_atim))
        return ::testing::AssertionFailure() << file.path << " came back changed";
    if (bytesOf(file.path) != file.bytes)
        return ::testing::AssertionFailure() << file.path << " has other bytes";
    return ::testing::AssertionSuccess();
}

} // namespace zuz::test
