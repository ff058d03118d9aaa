#pragma once

#include <string>
#include <sys/types.h>

namespace zuz::platform {

// The home directory with its symbolic links resolved. A home reached through a link (Fedora
// Atomic's /home -> var/home, a HOME pointing at the real one) would otherwise be refused by the
// cache engine's proof, which follows no link on the way down; resolved once at start, the real
// directory is then proved as any other.
struct ResolvedHome {
    enum class Problem { none, unresolved, notDirectory, notOwned };
    std::string given; // as found: $HOME, else the password entry's
    std::string path;  // resolved; empty when it could not be resolved
    Problem problem = Problem::none;
    int error = 0; // the resolution's errno, when unresolved
};

// Resolves `given` (realpath) and checks that it is a directory owned by `owner`.
ResolvedHome resolveHome(const std::string& given, uid_t owner);

} // namespace zuz::platform
