// The table of caches: what each one is called, where it lies, which names it holds at each level
// and which programs use it. A cache joins the table only where its own tool treats a missing
// file as a miss it fetches or builds again.
#include "engine/CacheTarget.h"
#include "engine/HomeChain.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace zuz {
namespace {

using Environment = CacheRow::Environment;
using Root = std::optional<std::vector<std::string>>;

// The character classes the names are made of, one table lookup per character: a walk tests
// the name of every entry it lists, and digests are long.
enum CharClass : uint8_t {
    digitBit = 1u << 0,
    lowerHexBit = 1u << 1,
    upperHexBit = 1u << 2,
    upperBit = 1u << 3,
    lowerBit = 1u << 4,
    base32HexBit = 1u << 5,
};

constexpr std::array<uint8_t, 256> charClasses = [] {
    struct Range {
        char first;
        char last;
        uint8_t bit;
    };
    constexpr Range ranges[] = {{'0', '9', digitBit},    {'a', 'f', lowerHexBit},
                                {'A', 'F', upperHexBit}, {'A', 'Z', upperBit},
                                {'a', 'z', lowerBit},    {'a', 'v', base32HexBit}};
    std::array<uint8_t, 256> table{};
    for (const Range& range : ranges) {
        for (char c = range.first; c <= range.last; ++c)
            table[static_cast<unsigned char>(c)] |= range.bit;
    }
    return table;
}();

// Whether every character of `text` is in one of `classes`.
bool allOf(std::string_view text, unsigned classes) {
    for (const char c : text) {
        if (!(charClasses[static_cast<unsigned char>(c)] & classes))
            return false;
    }
    return true;
}

constexpr unsigned digits = digitBit;
constexpr unsigned lowerHex = digitBit | lowerHexBit;
constexpr unsigned anyHex = lowerHex | upperHexBit;
constexpr unsigned digitsOrUpper = digitBit | upperBit;
constexpr unsigned digitsOrLower = digitBit | lowerBit;
// base32hex, lowercase: the alphabet of ccache's digests past their first two digits.
constexpr unsigned base32Hex = digitBit | base32HexBit;

// "^[0-9a-f]{n}$" and friends.
bool isRun(std::string_view text, size_t length, unsigned classes) {
    return text.size() == length && allOf(text, classes);
}

// "^[0-9]+(\.[0-9]+){1,3}$": two to four groups of digits separated by literal dots.
bool isVersion(std::string_view text) {
    size_t groups = 0;
    for (;;) {
        const size_t dot = text.find('.');
        const std::string_view group = text.substr(0, dot);
        if (group.empty() || !allOf(group, digits))
            return false;
        ++groups;
        if (dot == std::string_view::npos)
            break;
        text.remove_prefix(dot + 1);
    }
    return groups >= 2 && groups <= 4;
}

// The components of an absolute path, or nothing when it is not absolute or names "." or "..",
// which a lexical comparison cannot judge. Repeated slashes count as one.
Root absoluteComponents(std::string_view path) {
    if (!path.starts_with('/'))
        return std::nullopt;
    std::vector<std::string> components;
    while (!path.empty()) {
        const size_t slash = path.find('/');
        const std::string_view piece = path.substr(0, slash);
        path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
        if (piece.empty())
            continue;
        if (!isUsableRootComponent(piece))
            return std::nullopt;
        components.emplace_back(piece);
    }
    return components;
}

Root fixed(std::initializer_list<std::string_view> components) {
    return std::vector<std::string>(components.begin(), components.end());
}

// `base` followed by `tail`, as components below `home`; nothing when `base` lies outside home.
Root below(std::string_view home, std::string_view base,
           std::initializer_list<std::string_view> tail) {
    const auto homeParts = absoluteComponents(home);
    auto parts = absoluteComponents(base);
    if (!homeParts || !parts || parts->size() < homeParts->size() ||
        !std::equal(homeParts->begin(), homeParts->end(), parts->begin()))
        return std::nullopt;
    parts->erase(parts->begin(), parts->begin() + static_cast<std::ptrdiff_t>(homeParts->size()));
    parts->insert(parts->end(), tail.begin(), tail.end());
    return parts;
}

// A directory the environment names, when set and not empty, else `fallback`. A relative value
// depends on where the tool was started, so it cannot be proved below home.
Root overridden(std::string_view home, const Environment& environment, const char* variable,
                std::initializer_list<std::string_view> tail, Root fallback) {
    if (const auto value = environment(variable); value && !value->empty())
        return below(home, *value, tail);
    return fallback;
}

// A base directory as the XDG base directory rules give it: the variable when it is an absolute
// path (a relative one is to be ignored), else `defaultBase` below home.
Root inXdgHome(std::string_view home, const Environment& environment, const char* variable,
               std::string_view defaultBase, std::initializer_list<std::string_view> tail) {
    const std::optional<std::string> base = environment(variable);
    if (base && base->starts_with('/'))
        return below(home, *base, tail);
    std::vector<std::string> parts;
    for (size_t start = 0; start < defaultBase.size();) {
        const size_t slash = std::min(defaultBase.find('/', start), defaultBase.size());
        parts.emplace_back(defaultBase.substr(start, slash - start));
        start = slash + 1;
    }
    parts.insert(parts.end(), tail.begin(), tail.end());
    return parts;
}

Root inCacheHome(std::string_view home, const Environment& environment,
                 std::initializer_list<std::string_view> tail) {
    return inXdgHome(home, environment, "XDG_CACHE_HOME", ".cache", tail);
}

// After Effects does not exist on Linux: its row keeps the Mac's root and words.
Root afterEffectsRoot(std::string_view, const Environment&) {
    return fixed({"Library", "Caches", "Adobe", "After Effects"});
}
Root xcodeRoot(std::string_view, const Environment&) {
    return fixed({"Library", "Developer", "Xcode", "DerivedData", "ModuleCache.noindex"});
}
// clang's implicit module cache: <hash>/<Module>-<hash>.pcm, the layout Xcode's has.
Root clangRoot(std::string_view home, const Environment& environment) {
    return inCacheHome(home, environment, {"clang", "ModuleCache"});
}
Root pipMacRoot(std::string_view, const Environment&) {
    return fixed({"Library", "Caches", "pip", "wheels"});
}
// pip's own order: $PIP_CACHE_DIR, then the XDG cache directory.
Root pipLinuxRoot(std::string_view home, const Environment& environment) {
    return overridden(home, environment, "PIP_CACHE_DIR", {"wheels"},
                      inCacheHome(home, environment, {"pip", "wheels"}));
}
Root pipHttpMacRoot(std::string_view, const Environment&) {
    return fixed({"Library", "Caches", "pip", "http"});
}
Root pipHttpLinuxRoot(std::string_view home, const Environment& environment) {
    return overridden(home, environment, "PIP_CACHE_DIR", {"http"},
                      inCacheHome(home, environment, {"pip", "http"}));
}
// npm reads its settings from the environment in either case; the lowercase name wins.
Root npmRoot(std::string_view home, const Environment& environment) {
    const char* variable =
        environment("npm_config_cache") ? "npm_config_cache" : "NPM_CONFIG_CACHE";
    return overridden(home, environment, variable, {"_cacache"}, fixed({".npm", "_cacache"}));
}
// pnpm's store: $PNPM_HOME/store when set, else below the XDG data directory; on the Mac,
// ~/Library/pnpm/store.
Root pnpmLinuxRoot(std::string_view home, const Environment& environment) {
    return overridden(
        home, environment, "PNPM_HOME", {"store"},
        inXdgHome(home, environment, "XDG_DATA_HOME", ".local/share", {"pnpm", "store"}));
}
Root pnpmMacRoot(std::string_view home, const Environment& environment) {
    return overridden(home, environment, "PNPM_HOME", {"store"},
                      fixed({"Library", "pnpm", "store"}));
}
// $GOCACHE, else Go's user cache directory; "off" and other relative values are refused.
Root goLinuxRoot(std::string_view home, const Environment& environment) {
    return overridden(home, environment, "GOCACHE", {},
                      inCacheHome(home, environment, {"go-build"}));
}
Root goMacRoot(std::string_view home, const Environment& environment) {
    return overridden(home, environment, "GOCACHE", {}, fixed({"Library", "Caches", "go-build"}));
}
Root ccacheLinuxRoot(std::string_view home, const Environment& environment) {
    return overridden(home, environment, "CCACHE_DIR", {},
                      inCacheHome(home, environment, {"ccache"}));
}
Root ccacheMacRoot(std::string_view home, const Environment& environment) {
    return overridden(home, environment, "CCACHE_DIR", {}, fixed({"Library", "Caches", "ccache"}));
}

bool twoHex(std::string_view name) {
    return isRun(name, 2, anyHex);
}
bool twoLowerHex(std::string_view name) {
    return isRun(name, 2, lowerHex);
}
bool oneLowerHex(std::string_view name) {
    return isRun(name, 1, lowerHex);
}

bool aeVersion(std::string_view name) {
    return isVersion(name);
}
bool aeDiskCache(std::string_view name) {
    return name.starts_with("Disk Cache - ") && name.ends_with(".noindex");
}
bool aeFile(std::string_view name) {
    return name.ends_with(".aecache");
}
bool xcodeModuleHash(std::string_view name) {
    return allOf(name, digitsOrUpper);
}
bool pcmFile(std::string_view name) {
    return name.ends_with(".pcm");
}
// pip splits the 56 hex digits of a sha224 key 2/2/2/50; the unsplit 56 harms nothing.
bool pipLeaf(std::string_view name) {
    return isRun(name, 50, lowerHex) || isRun(name, 56, lowerHex);
}
bool wheelFile(std::string_view name) {
    return name.ends_with(".whl");
}
// pip's HTTP cache names a response by the sha224 of its URL, filed under its first five digits.
bool sha224Hex(std::string_view name) {
    return isRun(name, 56, lowerHex);
}
// cacache files content by algorithm, then by the hex digest split 2/2/rest; index-v5 holds the
// keys that point at it, and a missing content file is a miss npm fetches again.
bool npmContent(std::string_view name) {
    return name == "content-v2";
}
bool npmAlgorithm(std::string_view name) {
    return name.starts_with("sha") && allOf(name, digitsOrLower);
}
bool npmRest(std::string_view name) {
    return allOf(name, lowerHex);
}
// pnpm's store: v<layout version>/files/<2 hex>/<rest of the hex digest>, "-exec" for an
// executable. The index (index.db, or *-index.json in older layouts) is never taken, and a file
// a project links to has a second link, which the eligibility rule refuses.
bool pnpmVersion(std::string_view name) {
    return name.size() >= 2 && name[0] == 'v' && allOf(name.substr(1), digits);
}
bool pnpmFiles(std::string_view name) {
    return name == "files";
}
bool pnpmContent(std::string_view name) {
    if (name.ends_with("-exec"))
        name.remove_suffix(5);
    return !name.empty() && allOf(name, lowerHex);
}
// Go's action (-a) and output (-d) entries: <2 hex>/<64 hex>-a|-d.
bool goEntry(std::string_view name) {
    return name.size() == 66 && name[64] == '-' && (name[65] == 'a' || name[65] == 'd') &&
           allOf(name.substr(0, 64), lowerHex);
}
// ccache 4: results (R) and manifests (M) named by their digest, under its first two digits.
bool ccacheEntry(std::string_view name) {
    return name.size() >= 2 && (name.back() == 'R' || name.back() == 'M') &&
           allOf(name.substr(0, name.size() - 1), base32Hex);
}

template <typename T> using Both = CacheRow::PerProfile<T>;
using NameRule = CacheRow::NameRule;
using Words = CacheRow::Words;

constexpr NameRule aeLevels[] = {aeVersion, aeDiskCache, twoHex};
constexpr NameRule xcodeLevels[] = {xcodeModuleHash};
constexpr NameRule pipLevels[] = {twoLowerHex, twoLowerHex, twoLowerHex, pipLeaf};
constexpr NameRule pipHttpLevels[] = {oneLowerHex, oneLowerHex, oneLowerHex, oneLowerHex,
                                      oneLowerHex};
constexpr NameRule npmLevels[] = {npmContent, npmAlgorithm, twoLowerHex, twoLowerHex};
constexpr NameRule pnpmLevels[] = {pnpmVersion, pnpmFiles, twoLowerHex};
constexpr NameRule goLevels[] = {twoLowerHex};
constexpr NameRule ccacheLevels[] = {oneLowerHex, oneLowerHex};

constexpr std::string_view aeBusy[] = {
    "adobe after effects", "adobe premiere", "adobe media encoder",
    "after effects",       "aerender",       "dynamiclink"};
constexpr std::string_view xcodeBusy[] = {
    "xcode",          "xcodebuild",      "xcbuild",         "swift-build", "swiftc",
    "swift-frontend", "xcbbuildservice", "swbbuildservice", "clang",       "clang++"};
constexpr std::string_view pipBusyPrefixes[] = {"python", "pip"};
constexpr std::string_view pipBusy[] = {"uv"};
constexpr std::string_view npmBusy[] = {"node", "npm", "npx"};
constexpr std::string_view pnpmBusy[] = {"pnpm", "node"};
constexpr std::string_view goBusy[] = {"go", "gopls"};
constexpr std::string_view ccacheBusy[] = {"ccache"};

constexpr Words afterEffectsWords = {
    "After Effects Disk Cache",
    "Rendered frame cache. Quit Adobe editing and rendering apps first."};
constexpr Words pipWords = {"pip Wheel Cache",
                            "Cached wheels. Finish any Python package installs first."};
constexpr Words pipHttpWords = {"pip HTTP Cache",
                                "Downloaded packages. Finish any Python package installs first."};
constexpr Words npmWords = {"npm Cache", "Package contents. Finish any npm installs first."};
constexpr Words pnpmWords = {"pnpm Store",
                             "Package files no project links to. Finish any pnpm installs first."};
constexpr Words goWords = {"Go Build Cache", "Compiled packages. Finish any Go builds first."};
constexpr Words ccacheWords = {"ccache Cache", "Compiler results. Finish any builds first."};

} // namespace

constinit const CacheRow cacheTable[8] = {
    {"afterEffects",
     {"ae", "ae"},
     {afterEffectsWords, afterEffectsWords},
     {afterEffectsRoot, afterEffectsRoot},
     aeLevels,
     aeFile,
     {},
     aeBusy,
     true},
    {"xcode",
     {"xcode", "clang"},
     {{"Xcode Module Cache", "Compiled modules. Quit Xcode and finish any builds first."},
      {"Clang Module Cache", "Compiled modules. Finish any builds first."}},
     {xcodeRoot, clangRoot},
     xcodeLevels,
     pcmFile,
     xcodeBusy,
     {},
     true},
    {"pip",
     {"pip", "pip"},
     {pipWords, pipWords},
     {pipMacRoot, pipLinuxRoot},
     pipLevels,
     wheelFile,
     pipBusy,
     pipBusyPrefixes,
     true},
    {"npm",
     {"npm", "npm"},
     {npmWords, npmWords},
     {npmRoot, npmRoot},
     npmLevels,
     npmRest,
     npmBusy,
     {},
     false},
    {"pnpm",
     {"pnpm", "pnpm"},
     {pnpmWords, pnpmWords},
     {pnpmMacRoot, pnpmLinuxRoot},
     pnpmLevels,
     pnpmContent,
     pnpmBusy,
     {},
     false},
    {"goBuild",
     {"go", "go"},
     {goWords, goWords},
     {goMacRoot, goLinuxRoot},
     goLevels,
     goEntry,
     goBusy,
     {},
     false},
    {"ccache",
     {"ccache", "ccache"},
     {ccacheWords, ccacheWords},
     {ccacheMacRoot, ccacheLinuxRoot},
     ccacheLevels,
     ccacheEntry,
     ccacheBusy,
     {},
     false},
    {"pipHttp",
     {"pip-http", "pip-http"},
     {pipHttpWords, pipHttpWords},
     {pipHttpMacRoot, pipHttpLinuxRoot},
     pipHttpLevels,
     sha224Hex,
     pipBusy,
     pipBusyPrefixes,
     false},
};

} // namespace zuz
