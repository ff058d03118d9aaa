#include "platform/ProcessList.h"

#include "platform/Text.h"
#include "platform/UniqueFd.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

namespace zuz::platform {

#if defined(__APPLE__)

std::optional<std::string> runningCommands(const ToolRunner& run) {
    if (!run)
        return std::nullopt;
    return run("/bin/ps", {"-axww", "-o", "comm="});
}

#else

namespace {

constexpr size_t listLimit = 1048576;
// argv[0] is at most a path; anything longer is cut.
constexpr size_t commandLimit = 4096;

// The start of a /proc file, up to `limit` bytes; nothing when it cannot be read.
std::optional<std::string> readStart(int procFd, const std::string& relative, size_t limit) {
    UniqueFd fd(::openat(procFd, relative.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd)
        return std::nullopt;
    std::string text(limit, '\0');
    size_t filled = 0;
    while (filled < limit) {
        const ssize_t n = ::read(fd.get(), text.data() + filled, limit - filled);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        filled += static_cast<size_t>(n);
    }
    text.resize(filled);
    return text;
}

// Printable UTF-8 stays; every other byte becomes "?".
void appendPrintable(std::string& out, std::string_view text) {
    for (size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x80) {
            out.push_back(byte < 0x20 || byte == 0x7F ? '?' : static_cast<char>(byte));
            ++at;
            continue;
        }
        size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
        if (at + length <= text.size() && isValidUtf8(text.substr(at, length))) {
            out.append(text.substr(at, length));
            at += length;
        } else {
            out.push_back('?');
            ++at;
        }
    }
}

bool isProcessId(const char* name) {
    if (!*name)
        return false;
    for (const char* c = name; *c; ++c)
        if (*c < '0' || *c > '9')
            return false;
    return true;
}

} // namespace

std::optional<std::string> runningCommands(const ToolRunner&) {
    UniqueFd procFd(::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!procFd)
        return std::nullopt;
    DIR* dir = ::fdopendir(::dup(procFd.get()));
    if (!dir)
        return std::nullopt;
    std::string list;
    bool ok = true;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            ok = errno == 0;
            break;
        }
        if (!isProcessId(entry->d_name))
            continue;
        const std::string pid = entry->d_name;
        std::optional<std::string> command =
            readStart(procFd.get(), pid + "/cmdline", commandLimit);
        if (command)
            command->resize(command->find('\0') == std::string::npos ? command->size()
                                                                     : command->find('\0'));
        if (!command || command->empty()) {
            command = readStart(procFd.get(), pid + "/comm", 64);
            if (command && !command->empty() && command->back() == '\n')
                command->pop_back();
        }
        // Gone since the listing, or a process without any name: nothing to test.
        if (!command || command->empty())
            continue;
        appendPrintable(list, *command);
        list.push_back('\n');
        if (list.size() > listLimit) {
            ok = false;
            break;
        }
    }
    ::closedir(dir);
    if (!ok)
        return std::nullopt;
    return list;
}

#endif

} // namespace zuz::platform
