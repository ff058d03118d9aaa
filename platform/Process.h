#pragma once

#include "platform/UniqueFd.h"

#include <optional>
#include <spawn.h>
#include <string>
#include <sys/types.h>
#include <vector>

namespace zuz::platform {

// Opens every one of the descriptors 0 to 2 that is closed on /dev/null. Called first thing at
// start: a parent may start this program with one closed (`<&-`), and then the first file or
// pipe it opens takes that number, and a tool it starts gets that as its input or output.
void openClosedStandardDescriptors();

// The environment a tool gets: this process's own, plus a UTF-8 locale (LC_ALL=C.UTF-8 on Linux,
// en_US.UTF-8 on the Mac) when none of LC_ALL, LC_CTYPE and LANG is set, as for a program started
// from the Mac's Finder. Without one, ps escapes every non-ASCII byte of a process name.
std::vector<std::string> toolEnvironment();

// Both ends of a pipe, each closed on exec.
struct Pipe {
    UniqueFd readEnd;
    UniqueFd writeEnd;
};

// A new pipe, or nothing when the system has no descriptors left. Where the system cannot create
// a pipe close-on-exec in one call, the ends are marked just after; spawnTool() keeps such an end
// out of every tool started meanwhile on another thread.
std::optional<Pipe> openPipe();

// Starts `executable` (an absolute path, never through a shell) with `arguments` after the
// program name. Its standard output is `outputFd`, its standard error the null device, its
// standard input this process's own; it gets no other descriptor of this process, starts with no
// signal blocked and SIGPIPE at its default, and leads a process group of its own, so everything
// it starts can be stopped with it. Its environment is toolEnvironment(). The child's pid, or
// nothing when it could not be started.
std::optional<pid_t> spawnTool(const std::string& executable,
                               const std::vector<std::string>& arguments, int outputFd);

// A descriptor that becomes readable when the child `pid` ends, for poll(): a pidfd on Linux, a
// kqueue watching the child's exit on the Mac. Invalid when the system gives no such handle
// (the child may already have ended); waitForProcessEnd() then naps instead.
UniqueFd openProcessHandle(pid_t pid);

// Waits at most `limitMs` for the child behind `handle` to end, returning as soon as it has.
// Without a handle this is a nap of at most 2 ms, so a caller's wait stays close to the end.
void waitForProcessEnd(const UniqueFd& handle, int limitMs);

// Adds to `actions` and `flags` what keeps every descriptor but standard input, output and error
// out of a spawned child: a tool holding one of ours could keep another call's pipe open. Add it
// after the actions that place the child's own 0, 1 and 2.
bool addCloseOtherDescriptors(posix_spawn_file_actions_t* actions, short* flags);

} // namespace zuz::platform
