#pragma once

// Where fixtures put cache files: each target's root as the engine resolves it for the build's
// profile, so the same tests hold for either profile. Links with zuz_engine.

#include "engine/CacheTarget.h"

#include <optional>
#include <string>
#include <vector>

namespace zuz::test {

// The target's root components with no environment that moves it. The test support clears
// XDG_CACHE_HOME and PIP_CACHE_DIR before any test runs, so the engine resolves the same.
inline std::vector<std::string> rootComponents(CacheTarget target) {
    const auto none = [](const char*) -> std::optional<std::string> {
        return std::nullopt;
    };
    return target.root("/home/user", platform::buildProfile(), none)
        .value_or(std::vector<std::string>{});
}

// The same as a relative path with a trailing "/".
inline std::string cacheRoot(CacheTarget target) {
    std::string path;
    for (const std::string& component : rootComponents(target))
        path += component + "/";
    return path;
}

// The parent of a root, as a relative path without a trailing "/".
inline std::string rootParent(CacheTarget target) {
    std::string path = cacheRoot(target);
    path.pop_back();
    return path.substr(0, path.rfind('/'));
}

// pip names a wheel's folder by a 56-digit sha224 key split 2/2/2/50: this is a last part.
inline const std::string wheelLeaf = "0123456789abcdef0123456789abcdef0123456789abcdef01";

} // namespace zuz::test
