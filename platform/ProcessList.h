#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace zuz::platform {

using ToolRunner = std::function<std::optional<std::string>(
    const std::string& executable, const std::vector<std::string>& arguments)>;

// The command of every running process, one per line, as the Mac's `/bin/ps -axww -o comm=`
// lists it: the path or name each process was started by, in full. On the Mac `run` starts that
// tool; nothing when it fails.
//
// Linux's ps has no such column: its `comm` is the kernel's task name, cut to 15 bytes, so a
// program started as "Adobe After Effects 2025" shows as "Adobe After Eff" and would escape a
// rule that looks for "adobe after effects". And a program started under another name (`exec -a
// render-helper`) would escape any rule that reads only one name. Here the list is read from
// /proc instead, and every name the system knows for a process is one line of its own: its first
// argument (argv[0], read to its end), the base name of the program it runs (/proc/PID/exe, when
// readable) and its task name; a name the process already gave is not repeated. A busy rule that
// matches any of them matches the process. Only this user's processes count (real user ID):
// another user's program does not use this user's caches. Kernel threads (kthreadd and its
// children) run no program and are left out. Bytes that are not printable UTF-8 show as "?", as
// ps shows them, so a line break in a name cannot forge a second line. Nothing when /proc cannot
// be listed or the list would exceed 1 MiB.
//
// The busy check asks for the list before every 25th file, so the names are kept between calls
// (ProcessNameCache): a call reads only the start time and task name of each process (one read
// of /proc/PID/stat) and reads the rest only for a process it has not seen with those.
std::optional<std::string> runningCommands(const ToolRunner& run);

class ProcessNameCache;
// The same with the names kept in `cache` instead of the process's own (on Linux; the Mac's ps
// lists everything anyway).
std::optional<std::string> runningCommands(const ToolRunner& run, ProcessNameCache& cache);

// Which process, across checks: a PID alone may be reused by the time of the next check, the
// start time tells the two apart. The task name changes with every exec, which keeps the PID and
// start time but may bring a program with other names.
struct ProcessKey {
    uint64_t pid = 0;
    uint64_t startTime = 0; // clock ticks after boot
    std::string taskName;
    friend bool operator==(const ProcessKey&, const ProcessKey&) = default;
};

// The names of every process seen at the previous check, so that a check reads only the
// processes that are new since then.
class ProcessNameCache {
public:
    // A process's lines for the list, each ending in a line break (empty for another user's
    // process or one without a name); nothing when it could not be read, as when it has gone.
    using Reader = std::function<std::optional<std::string>(const ProcessKey& process)>;

    // The list for the processes `present` now, in their order: what was kept for those seen
    // before, `read` for the others. Everything else is forgotten.
    std::string list(std::span<const ProcessKey> present, const Reader& read);

    size_t size() const { return kept_.size(); }

private:
    struct Entry {
        ProcessKey key;
        std::string lines;
    };
    std::unordered_map<uint64_t, Entry> kept_; // by PID
};

} // namespace zuz::platform
