#include "platform/FileIO.h"

#include <cerrno>
#include <unistd.h>

namespace zuz::platform {

std::error_code writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return {errno, std::generic_category()};
        }
        if (n == 0)
            return std::make_error_code(std::errc::io_error);
        text.remove_prefix(static_cast<size_t>(n));
    }
    return {};
}

std::optional<std::string> readAll(int fd, size_t limit) {
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            return text;
        if (static_cast<size_t>(n) > limit - text.size())
            return std::nullopt;
        text.append(buffer, static_cast<size_t>(n));
    }
}

} // namespace zuz::platform
