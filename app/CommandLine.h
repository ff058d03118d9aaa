#pragma once

#include <span>
#include <string>
#include <string_view>

namespace zuz {

enum class LaunchMode { scanReport, healthReport, help, version, putBack, usageError, window };

// The whole argument list, program path included. --scan wins, then --health (both looked for
// in the program path too); then, among the arguments, --help, then --version; any other
// argument that begins with "--" is a usage error; without one the window opens. --put-back
// (with --yes at most beside it) puts back the last cleanup.
LaunchMode chooseLaunchMode(std::span<const std::string_view> arguments);
// Whether --yes is among the arguments (the program path left out): no question is asked.
bool assumesYes(std::span<const std::string_view> arguments);

inline constexpr std::string_view usageLine = "Supported options: --scan, --health\n";

// What --help prints on standard output.
inline constexpr std::string_view helpText =
    "Usage: zuz-ovizivu [--scan | --health | --put-back [--yes] | --help | --version]\n"
    "Daily health checks, and the old files of user caches moved to the Trash.\n"
    "\n"
    "Without an option the window opens; the options print and exit:\n"
    "  --scan     the eligible size of each cache, then the free space\n"
    "  --health   the ten health checks: name, status and detail\n"
    "  --put-back put the files of the last cleanup that are still in the Trash back in\n"
    "             their places; asks first on a terminal\n"
    "  --yes      with --put-back: do not ask\n"
    "  --help     this text\n"
    "  --version  the program's name and version\n"
    "\n"
    "What moves (from the window only): regular files of your own in the pip wheel cache,\n"
    "clang's module cache and the After Effects disk cache, unchanged for more than 7 days,\n"
    "each checked again, to the Trash; nothing is deleted outright.\n"
    "\n"
    "Exit status: 0 when a report was printed or the window closed; 1 when no window could be\n"
    "opened; 2 for an unknown option. --put-back: 0 when every file went back, 3 when some\n"
    "were not put back (each is named), 1 when nothing could be tried: no terminal to ask and\n"
    "no --yes, the question declined, nothing to put back, or a failure.\n";

// What --version prints: "zuz-ovizivu X.Y.Z" and a line feed.
std::string versionLine();

} // namespace zuz
