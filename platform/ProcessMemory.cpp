#include "platform/ProcessMemory.h"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace zuz::platform {
namespace {

constexpr size_t processLimit = 100000;
constexpr size_t statusLimit = 65536;

bool isDecimal(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The value of the status line "`key`:\t..." with blanks before it removed; nothing without one.
std::optional<std::string_view> statusField(std::string_view status, std::string_view key) {
    size_t at = 0;
    while (at < status.size()) {
        const size_t end = std::min(status.find('\n', at), status.size());
        std::string_view line = status.substr(at, end - at);
        at = end + 1;
        if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != ':')
            continue;
        line.remove_prefix(key.size() + 1);
        const size_t start = line.find_first_not_of(" \t");
        return start == std::string_view::npos ? std::string_view() : line.substr(start);
    }
    return std::nullopt;
}

// "VmRSS:     1234 kB". Kernel threads have none.
std::optional<int64_t> residentKB(std::string_view status) {
    const std::optional<std::string_view> rest = statusField(status, "VmRSS");
    if (!rest)
        return std::nullopt;
    int64_t value = 0;
    const auto [end, error] = std::from_chars(rest->data(), rest->data() + rest->size(), value);
    if (error != std::errc() || std::string_view(end, rest->data() + rest->size()) != " kB")
        return std::nullopt;
    return value;
}

// The base name of the program a process runs. The link cannot be read for another user's
// processes (unless this one may trace them), zombies and kernel threads.
std::optional<std::string> executableName(const SystemFiles& files, const std::string& base) {
    std::optional<std::string> name = files.linkTargetName(base + "exe");
    // A program file replaced or removed since it started.
    constexpr std::string_view deleted = " (deleted)";
    if (name && name->ends_with(deleted))
        name->resize(name->size() - deleted.size());
    if (!name || name->empty())
        return std::nullopt;
    return name;
}

} // namespace

std::optional<std::vector<ProcessMemoryUse>> processMemory(const SystemFiles& files) {
    const SystemFiles::Listing listing = files.list("/proc", processLimit);
    if (listing.state != SystemFiles::Listing::State::listed)
        return std::nullopt;
    std::vector<ProcessMemoryUse> processes;
    for (const std::string& pid : listing.names) {
        if (!isDecimal(pid) || pid.size() > 19)
            continue;
        const std::string base = "/proc/" + pid + "/";
        const std::optional<std::string> status = files.read(base + "status", statusLimit);
        const std::optional<int64_t> resident = status ? residentKB(*status) : std::nullopt;
        if (!resident)
            continue;
        std::optional<std::string> name = executableName(files, base);
        if (!name) {
            // The task name, as the kernel writes it in status (line breaks and backslashes
            // escaped).
            const std::optional<std::string_view> task = statusField(*status, "Name");
            if (!task || task->empty())
                continue;
            name = std::string(*task);
        }
        processes.push_back({std::stoull(pid), std::move(*name), *resident});
    }
    return processes;
}

} // namespace zuz::platform
