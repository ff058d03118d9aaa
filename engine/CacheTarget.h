#pragma once

#include "platform/Profile.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zuz {

// One cache the program knows how to clean, as data. Everything about a row is a pure function of
// its arguments (and, for the roots, of the environment that moves a cache): no file system
// access, no process started.
struct CacheRow {
    // The value of an environment variable, or nothing when it is not set.
    using Environment = std::function<std::optional<std::string>(const char* name)>;
    // Path components of the root below the home directory `home`, or nothing when the cache lies
    // outside it (a root that the environment moves elsewhere, judged lexically). Fixed
    // components may begin with "."; names that a walk finds below the root may not.
    using RootRule = std::optional<std::vector<std::string>> (*)(std::string_view home,
                                                                 const Environment& environment);
    // Whether one name (never empty, never hidden) fits a level.
    using NameRule = bool (*)(std::string_view name);

    struct Words {
        std::string_view name;
        std::string_view description;
    };
    template <typename T> struct PerProfile {
        T macOS;
        T linuxOS;
        const T& operator[](platform::Profile profile) const {
            return profile == platform::Profile::macOS ? macOS : linuxOS;
        }
    };

    std::string_view rawValue;
    // The short name a command line takes.
    PerProfile<std::string_view> shortKey;
    PerProfile<Words> words;
    PerProfile<RootRule> root;
    // The rule of each directory level below the root, the first level first; files lie one
    // level below the last.
    std::span<const NameRule> directories;
    NameRule file;
    // Process names (the last piece of a command's path, lowercased) that make the cache busy:
    // equal to one of `busyNames`, or beginning with one of `busyPrefixes`.
    std::span<const std::string_view> busyNames;
    std::span<const std::string_view> busyPrefixes;
    // Listed after every scan; any other row only when its root exists for this user.
    bool alwaysListed = false;
};

// The rows of the program, in the order of every scan, table and report.
extern const CacheRow cacheTable[8];

// A handle to one row of the table (or, for tests, to any row).
class CacheTarget {
public:
    enum Case : uint8_t { afterEffects, xcode, pip, npm, pnpm, goBuild, ccache, pipHttp };
    using Environment = CacheRow::Environment;

    constexpr CacheTarget(Case value) : row_(&cacheTable[value]) {}
    explicit constexpr CacheTarget(const CacheRow& row) : row_(&row) {}

    // Table order: the order of every scan, table and report.
    static std::span<const CacheTarget> allCases();
    // A row's raw value, such as "afterEffects", "xcode" or "pip".
    static std::optional<CacheTarget> fromRawValue(std::string_view raw);

    const CacheRow& row() const { return *row_; }
    std::string_view rawValue() const { return row_->rawValue; }
    std::string_view shortKey(platform::Profile profile = platform::buildProfile()) const;
    std::string_view name(platform::Profile profile = platform::buildProfile()) const;
    std::string_view description(platform::Profile profile = platform::buildProfile()) const;
    bool isAlwaysListed() const { return row_->alwaysListed; }
    // The root for the build's profile and the process's environment (CacheRow::RootRule).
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
    const CacheRow* row_;
};

} // namespace zuz

template <> struct std::hash<zuz::CacheTarget> {
    size_t operator()(zuz::CacheTarget target) const noexcept {
        return std::hash<const zuz::CacheRow*>()(&target.row());
    }
};
