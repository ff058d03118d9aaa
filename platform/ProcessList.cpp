#include "platform/ProcessList.h"

#include "platform/DirectoryReader.h"
#include "platform/Text.h"
#include "platform/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace zuz::platform {

std::string ProcessNameCache::list(std::span<const ProcessKey> present, const Reader& read) {
    std::unordered_map<uint64_t, Entry> kept;
    kept.reserve(present.size());
    std::string list;
    for (const ProcessKey& process : present) {
        const auto found = kept_.find(process.pid);
        if (found != kept_.end() && found->second.key == process) {
            list += found->second.lines;
            kept.insert_or_assign(process.pid, std::move(found->second));
            kept_.erase(found);
            continue;
        }
        std::optional<std::string> lines = read(process);
        if (!lines)
            continue;
        list += *lines;
        kept.insert_or_assign(process.pid, Entry{process, std::move(*lines)});
    }
    kept_ = std::move(kept);
    return list;
}

#if defined(__APPLE__)

std::optional<std::string> runningCommands(const ToolRunner& run) {
    if (!run)
        return std::nullopt;
    return run("/bin/ps", {"-axww", "-o", "comm="});
}

std::optional<std::string> runningCommands(const ToolRunner& run, ProcessNameCache&) {
    return runningCommands(run);
}

#else

namespace {

constexpr size_t listLimit = 1048576;
// One read's worth; a longer argv[0] takes more reads, up to the list's limit.
constexpr size_t commandLimit = 4096;
// /proc/PID/status has its Uid: line within the first kilobyte.
constexpr size_t statusLimit = 4096;

// The start of a /proc file up to its first `stop` byte (left out), or up to its end, at most
// `limit` bytes; nothing when it cannot be read. Reading stops once `stop` has been seen, which
// spares the read that would report the end: argv[0] and a task name come in one read.
std::optional<std::string> readUntil(int procFd, const char* relative, char stop, size_t limit) {
    UniqueFd fd(::openat(procFd, relative, O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd)
        return std::nullopt;
    std::string text;
    char buffer[commandLimit];
    while (text.size() < limit) {
        const ssize_t n = ::read(fd.get(), buffer, std::min(sizeof buffer, limit - text.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        const std::string_view chunk(buffer, static_cast<size_t>(n));
        const size_t end = chunk.find(stop);
        text.append(chunk.substr(0, end));
        if (end != std::string_view::npos)
            break;
    }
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

// The next field of a line of fields separated by spaces; empty at the end.
std::string_view nextField(std::string_view& text) {
    const size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) {
        text = {};
        return {};
    }
    text.remove_prefix(start);
    const std::string_view field = text.substr(0, text.find(' '));
    text.remove_prefix(field.size());
    return field;
}

std::optional<uint64_t> decimal(std::string_view text) {
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// kthreadd (process 2) and the kernel threads it starts, sorted. They run no program and have
// no argv[0], so each would cost two reads for a name no busy rule looks for; most processes of
// a server are such threads. Empty when process 2 is not kthreadd, as in a PID namespace, or its
// children cannot be read: then every process is read.
std::vector<uint64_t> kernelThreads(int procFd) {
    constexpr uint64_t kernelThreadFlag = 0x00200000; // PF_KTHREAD
    const std::optional<std::string> stat = readUntil(procFd, "2/stat", '\0', commandLimit);
    const size_t nameEnd = stat ? stat->rfind(')') : std::string::npos;
    if (nameEnd == std::string::npos)
        return {};
    // After the name: state, parent, group, session, terminal, terminal group, flags.
    std::string_view fields = std::string_view(*stat).substr(nameEnd + 1);
    std::string_view flagsField;
    for (int i = 0; i < 7; ++i)
        flagsField = nextField(fields);
    const std::optional<uint64_t> flags = decimal(flagsField);
    if (!flags || !(*flags & kernelThreadFlag))
        return {};
    const std::optional<std::string> children =
        readUntil(procFd, "2/task/2/children", '\0', listLimit);
    if (!children)
        return {};
    std::vector<uint64_t> pids{2};
    std::string_view rest = *children;
    for (std::string_view field = nextField(rest); !field.empty(); field = nextField(rest))
        if (const auto pid = decimal(field))
            pids.push_back(*pid);
    std::sort(pids.begin(), pids.end());
    return pids;
}

// The real user ID of a process, from the first field of its status file's Uid: line.
std::optional<uint64_t> realUser(int procFd, std::string_view pid) {
    char relative[64];
    std::snprintf(relative, sizeof relative, "%.*s/status", int(pid.size()), pid.data());
    const std::optional<std::string> status = readUntil(procFd, relative, '\0', statusLimit);
    if (!status)
        return std::nullopt;
    const size_t line = status->find("\nUid:");
    if (line == std::string::npos)
        return std::nullopt;
    std::string_view rest = std::string_view(*status).substr(line + 5);
    rest = rest.substr(0, rest.find('\n'));
    const size_t start = rest.find_first_not_of(" \t");
    if (start == std::string_view::npos)
        return std::nullopt;
    rest.remove_prefix(start);
    return decimal(rest.substr(0, rest.find_first_of(" \t")));
}

// The base name of the program the process runs, when its link can be read (it cannot for
// zombies, nor for some processes that changed identity).
std::optional<std::string> executableName(int procFd, std::string_view pid) {
    char relative[64];
    std::snprintf(relative, sizeof relative, "%.*s/exe", int(pid.size()), pid.data());
    char target[4096];
    const ssize_t n = ::readlinkat(procFd, relative, target, sizeof target);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof target)
        return std::nullopt;
    std::string_view path(target, static_cast<size_t>(n));
    // A program file replaced or removed since it started.
    constexpr std::string_view deleted = " (deleted)";
    if (path.ends_with(deleted))
        path.remove_suffix(deleted.size());
    const size_t slash = path.rfind('/');
    if (slash != std::string_view::npos)
        path.remove_prefix(slash + 1);
    return std::string(path);
}

// The key of a process from its stat file: the task name in parentheses (which may itself hold
// parentheses and spaces, so the last ")" ends it), then fields of which the 20th after the name
// is the start time. Nothing when the process has gone.
std::optional<ProcessKey> keyOf(int procFd, uint64_t pid, std::string_view name) {
    char relative[64];
    std::snprintf(relative, sizeof relative, "%.*s/stat", int(name.size()), name.data());
    // One line, read in one call.
    const std::optional<std::string> stat = readUntil(procFd, relative, '\n', commandLimit);
    const size_t open = stat ? stat->find('(') : std::string::npos;
    const size_t close = stat ? stat->rfind(')') : std::string::npos;
    if (open == std::string::npos || close == std::string::npos || close < open)
        return std::nullopt;
    std::string_view fields = std::string_view(*stat).substr(close + 1);
    std::string_view startField;
    for (int i = 0; i < 20; ++i)
        startField = nextField(fields);
    const std::optional<uint64_t> start = decimal(startField);
    if (!start)
        return std::nullopt;
    return ProcessKey{pid, *start, stat->substr(open + 1, close - open - 1)};
}

// A new process's lines for the list: its first argument, the base name of its program and its
// task name, each once; empty for another user's process.
std::optional<std::string> namesOf(int procFd, const ProcessKey& process, uint64_t user) {
    char pid[24];
    std::snprintf(pid, sizeof pid, "%llu", static_cast<unsigned long long>(process.pid));
    const std::optional<uint64_t> owner = realUser(procFd, pid);
    // Gone since the listing.
    if (!owner)
        return std::nullopt;
    if (*owner != user)
        return std::string();
    std::vector<std::string> names;
    char relative[64];
    std::snprintf(relative, sizeof relative, "%s/cmdline", pid);
    if (auto argv0 = readUntil(procFd, relative, '\0', listLimit))
        names.push_back(std::move(*argv0));
    if (auto executable = executableName(procFd, pid))
        names.push_back(std::move(*executable));
    names.push_back(process.taskName);
    std::string lines;
    for (size_t i = 0; i < names.size(); ++i) {
        // A process without any name has nothing to test; a name already given, nothing new.
        if (names[i].empty() ||
            std::find(names.begin(), names.begin() + i, names[i]) != names.begin() + i)
            continue;
        appendPrintable(lines, names[i]);
        lines.push_back('\n');
    }
    return lines;
}

} // namespace

std::optional<std::string> runningCommands(const ToolRunner& run) {
    // One cache for the process: every cleanup asks through here.
    static std::mutex mutex;
    static ProcessNameCache cache;
    const std::lock_guard lock(mutex);
    return runningCommands(run, cache);
}

std::optional<std::string> runningCommands(const ToolRunner&, ProcessNameCache& cache) {
    UniqueFd procFd(::open("/proc", O_RDONLY | O_CLOEXEC | O_DIRECTORY));
    if (!procFd)
        return std::nullopt;
    auto reader = DirectoryReader::open(procFd.get());
    if (!reader)
        return std::nullopt;
    const std::vector<uint64_t> skipped = kernelThreads(procFd.get());
    const uint64_t user = ::getuid();
    std::vector<ProcessKey> present;
    std::string_view name;
    for (;;) {
        const DirectoryReader::Status status = reader->next(name);
        if (status == DirectoryReader::Status::error)
            return std::nullopt;
        if (status == DirectoryReader::Status::end)
            break;
        const std::optional<uint64_t> pid = decimal(name);
        if (!pid || std::binary_search(skipped.begin(), skipped.end(), *pid))
            continue;
        if (auto key = keyOf(procFd.get(), *pid, name))
            present.push_back(std::move(*key));
    }
    std::string list = cache.list(
        present, [&](const ProcessKey& process) { return namesOf(procFd.get(), process, user); });
    if (list.size() > listLimit)
        return std::nullopt;
    return list;
}

#endif

} // namespace zuz::platform
