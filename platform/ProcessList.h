#pragma once

#include <functional>
#include <optional>
#include <string>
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
std::optional<std::string> runningCommands(const ToolRunner& run);

} // namespace zuz::platform
