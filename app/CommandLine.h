#pragma once

#include "engine/CacheTarget.h"
#include "platform/Profile.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zuz {

enum class LaunchMode {
    scanReport,
    healthReport,
    listReport,
    clean,
    putBack,
    help,
    version,
    usageError,
    window
};

// What the arguments ask for. The reports never move anything, so they win over --clean.
struct CommandLineChoice {
    LaunchMode mode = LaunchMode::window;
    bool json = false; // a report as one JSON document
    bool yes = false;  // --clean or --put-back without the question
    // --clean's caches, in the order of every scan, each once.
    std::vector<CacheTarget> caches;
    // For a usage error: the one-line reason; empty for the usage line.
    std::string problem;
};

// The whole argument list, program path included. --scan wins, then --health (both looked for
// in the program path too; any other option beside them is ignored but --json). Among the
// arguments: --help, then --version; then --put-back (beside it only --yes), which puts back the
// last cleanup; then --list, then --clean, whose other arguments without
// "--" name the caches (as the reports name them, or by short key). Beside --list and --clean
// only --json (with --list) and --yes (with --clean) are taken; any other argument that begins
// with "--" is a usage error; without one the window opens.
CommandLineChoice parseCommandLine(std::span<const std::string_view> arguments,
                                   platform::Profile profile = platform::buildProfile());
LaunchMode chooseLaunchMode(std::span<const std::string_view> arguments);

// The target a command line names: its name in `profile`, or its short key; nothing for another
// text.
std::optional<CacheTarget> targetNamed(std::string_view text,
                                       platform::Profile profile = platform::buildProfile());

inline constexpr std::string_view usageLine = "Supported options: --scan, --health\n";

// What --help prints on standard output; the short keys follow the profile.
std::string helpText(platform::Profile profile = platform::buildProfile());

namespace detail {
// helpText with "@KEYS@" for the short keys.
inline constexpr std::string_view helpTemplate =
    "Usage: zuz-ovizivu [--scan | --health | --list] [--json]\n"
    "       zuz-ovizivu --clean CACHE... [--yes]\n"
    "       zuz-ovizivu --put-back [--yes]\n"
    "       zuz-ovizivu [--help | --version]\n"
    "Daily health checks, and the old files of user caches moved to the Trash.\n"
    "\n"
    "Without an option the window opens; the options print and exit:\n"
    "  --scan     the eligible size of each cache, then the free space\n"
    "  --health   the ten health checks: name, status and detail\n"
    "  --list     each eligible file: cache, bytes, modified time, path (escaped as the\n"
    "             Trash escapes it); then each cache's total\n"
    "  --json     with --scan, --health or --list: one JSON document instead of lines\n"
    "  --clean    scan the caches named, print their sizes, ask once, then move their\n"
    "             eligible files to the Trash; CACHE is a name as --scan prints it, or\n"
    "             @KEYS@\n"
    "  --put-back put the files of the last cleanup that are still in the Trash back in\n"
    "             their places; asks first on a terminal\n"
    "  --yes      with --clean or --put-back: move without asking (needed without a terminal)\n"
    "  --help     this text\n"
    "  --version  the program's name and version\n"
    "\n"
    "What moves (from the window or --clean only): regular files of your own in the pip wheel\n"
    "cache, clang's module cache and the After Effects disk cache, unchanged for more than\n"
    "7 days, each checked again, to the Trash; nothing is deleted outright. --scan, --health\n"
    "and --list never move anything.\n"
    "\n"
    "Exit status: 0 when a report was printed, the window closed, or --clean or --put-back\n"
    "moved every file;\n"
    "1 when no window could be opened, or --clean or --put-back moved nothing (declined, no\n"
    "terminal without --yes, refused, nothing to put back) or failed; 2 for an unknown option\n"
    "or cache; 3 when --clean skipped files or --put-back left some (each named).\n";
} // namespace detail

// What --version prints: "zuz-ovizivu X.Y.Z" and a line feed.
std::string versionLine();

} // namespace zuz
