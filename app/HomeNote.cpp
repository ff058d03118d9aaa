#include "app/HomeNote.h"

#include "platform/System.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace zuz {

std::string homeRefusalNote(const platform::ResolvedHome& home) {
    using Problem = platform::ResolvedHome::Problem;
    const std::string named =
        "zuz-ovizivu: the home directory " +
        (home.given.empty() ? std::string("(none)") : home.given) +
        (home.path.empty() || home.path == home.given ? std::string() : " (" + home.path + ")");
    switch (home.problem) {
    case Problem::none:
        return {};
    case Problem::unresolved:
        return named + " cannot be resolved (" + std::strerror(home.error) +
               "); caches are not scanned";
    case Problem::notDirectory:
        return named + " is not a directory; caches are not scanned";
    case Problem::notOwned:
        return named + " is not yours; caches are not scanned";
    }
    return {};
}

platform::ResolvedHome useResolvedHome() {
    platform::ResolvedHome home = platform::resolveHome(platform::homeDirectory(), ::getuid());
    if (home.problem == platform::ResolvedHome::Problem::none)
        ::setenv("HOME", home.path.c_str(), 1);
    return home;
}

} // namespace zuz
