#include "platform/ProcessMemory.h"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace zuz::platform {
namespace {

constexpr size_t processLimit = 100000;
constexpr size_t statusLimit = 65536;
constexpr size_t commandLimit = 131072; // cmdline is read whole, then cut at its first NUL

bool isDecimal(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// "VmRSS:     1234 kB" of /proc/PID/status. Kernel threads have none.
std::optional<int64_t> residentKB(std::string_view status) {
    const size_t at = status.find("\nVmRSS:");
    if (at == std::string_view::npos)
        return std::nullopt;
    std::string_view rest = status.substr(at + 7);
    rest = rest.substr(0, rest.find('\n'));
    const size_t start = rest.find_first_not_of(" \t");
    if (start == std::string_view::npos)
        return std::nullopt;
    rest.remove_prefix(start);
    int64_t value = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    if (error != std::errc() || std::string_view(end, rest.data() + rest.size()) != " kB")
        return std::nullopt;
    return value;
}

} // namespace

std::optional<std::vector<ProcessMemoryUse>> processMemory(const SystemFiles& files) {
    const SystemFiles::Listing listing = files.list("/proc", processLimit);
    if (listing.state != SystemFiles::Listing::State::listed)
        return std::nullopt;
    std::vector<ProcessMemoryUse> processes;
    for (const std::string& name : listing.names) {
        if (!isDecimal(name))
            continue;
        const std::string base = "/proc/" + name + "/";
        const std::optional<std::string> status = files.read(base + "status", statusLimit);
        const std::optional<int64_t> resident = status ? residentKB(*status) : std::nullopt;
        if (!resident)
            continue;
        std::optional<std::string> command = files.read(base + "cmdline", commandLimit);
        if (command)
            command->resize(std::min(command->size(), command->find('\0')));
        if (!command || command->empty()) {
            // The task name, "Name:\t..." on the first line of status.
            std::string_view first = std::string_view(*status).substr(0, status->find('\n'));
            if (!first.starts_with("Name:"))
                continue;
            first.remove_prefix(5);
            const size_t start = first.find_first_not_of(" \t");
            command = std::string(start == std::string_view::npos ? "" : first.substr(start));
        }
        if (command->empty())
            continue;
        processes.push_back({std::move(*command), *resident});
    }
    return processes;
}

} // namespace zuz::platform
