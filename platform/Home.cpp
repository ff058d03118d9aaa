#include "platform/Home.h"

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <sys/stat.h>

namespace zuz::platform {

ResolvedHome resolveHome(const std::string& given, uid_t owner) {
    ResolvedHome home;
    home.given = given;
    if (given.empty()) {
        home.problem = ResolvedHome::Problem::unresolved;
        home.error = ENOENT;
        return home;
    }
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(given.c_str(), nullptr),
                                                               &std::free);
    if (!resolved) {
        home.problem = ResolvedHome::Problem::unresolved;
        home.error = errno;
        return home;
    }
    home.path = resolved.get();
    struct stat status {};
    if (::stat(home.path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        home.problem = ResolvedHome::Problem::notDirectory;
    else if (status.st_uid != owner)
        home.problem = ResolvedHome::Problem::notOwned;
    return home;
}

} // namespace zuz::platform
