#pragma once

#include "platform/Profile.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zuz {

// The caches the program knows how to clean. Everything about a target is a pure function of its
// arguments (and, for the roots, of the environment that moves a cache): no file system access, no
// process started. The texts and roots come from the build's profile unless one is given.
class CacheTarget {
public:
    enum Case : uint8_t { afterEffects, xcode, pip };
    // The value of an environment variable, or nothing when it is not set.
    using Environment = std::function<std::optional<std::string>(const char* name)>;

    constexpr CacheTarget(Case value) : value_(value) {}

    // Declaration order: the order of every scan, table and report.
    static constexpr std::array<CacheTarget, 3> allCases() { return {afterEffects, xcode, pip}; }
    // Exactly "afterEffects", "xcode" or "pip".
    static std::optional<CacheTarget> fromRawValue(std::string_view raw);

    constexpr Case value() const { return value_; }
    std::string_view rawValue() const;
    std::string_view name(platform::Profile profile = platform::buildProfile()) const;
    std::string_view description(platform::Profile profile = platform::buildProfile()) const;
    // The short name a command line takes for the target: "ae", "xcode" ("clang" on Linux), "pip".
    std::string_view shortKey(platform::Profile profile = platform::buildProfile()) const;
    // Path components of the cache root below the home directory `home`, or nothing when the
    // cache lies outside it (a root that the environment moves elsewhere, judged lexically).
    // Fixed components may begin with "."; names that a walk finds below the root may not.
    std::optional<std::vector<std::string>> root(std::string_view home) const;
    // The same for a given profile, with `environment` in place of the process's own.
    std::optional<std::vector<std::string>> root(std::string_view home, platform::Profile profile,
                                                 const Environment& environment) const;

    // `components` is the entry's path relative to the root; only its last element is tested.
    bool allowsDirectory(std::span<const std::string> components) const;
    bool allowsFile(std::span<const std::string> components) const;
    // `processList` is the process list, one command (possibly a full path) per line.
    bool isBusy(std::string_view processList) const;

    friend constexpr bool operator==(CacheTarget, CacheTarget) = default;

private:
    Case value_;
};

} // namespace zuz

template <> struct std::hash<zuz::CacheTarget> {
    size_t operator()(zuz::CacheTarget target) const noexcept { return target.value(); }
};
