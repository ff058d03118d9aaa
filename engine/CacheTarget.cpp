#include "engine/CacheTarget.h"

#include "engine/HomeChain.h"
#include "platform/Text.h"

#include <algorithm>
#include <cstdlib>

namespace zuz {
namespace {

// Names are compared as bytes. Every pattern below is ASCII, so a byte that is not part of an
// ASCII character (invalid UTF-8 included) never matches a character class, and a newline is
// just another byte that no pattern accepts: the whole element has to match.

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isLowerHex(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f');
}
bool isHex(char c) {
    return isLowerHex(c) || (c >= 'A' && c <= 'F');
}
bool isDigitOrUpper(char c) {
    return isDigit(c) || (c >= 'A' && c <= 'Z');
}

template <typename Predicate> bool allOf(std::string_view text, Predicate predicate) {
    return std::all_of(text.begin(), text.end(), predicate);
}

// "^[0-9a-f]{n}$" and friends.
template <typename Predicate>
bool isRun(std::string_view text, size_t length, Predicate predicate) {
    return text.size() == length && allOf(text, predicate);
}

// "^[0-9]+(\.[0-9]+){1,3}$": two to four groups of digits separated by literal dots.
bool isVersion(std::string_view text) {
    size_t groups = 0;
    for (;;) {
        const size_t dot = text.find('.');
        const std::string_view group = text.substr(0, dot);
        if (group.empty() || !allOf(group, isDigit))
            return false;
        ++groups;
        if (dot == std::string_view::npos)
            break;
        text.remove_prefix(dot + 1);
    }
    return groups >= 2 && groups <= 4;
}

bool isHidden(std::string_view name) {
    return name.starts_with('.');
}

// The common part of both name rules: the entry itself, or nothing.
std::optional<std::string_view> testedElement(std::span<const std::string> components) {
    if (components.empty() || isHidden(components.back()))
        return std::nullopt;
    return std::string_view(components.back());
}

// The process name of one line of the process list: the last non-empty piece between "/", or the
// whole line when it has none. Blanks are kept.
std::string_view processName(std::string_view lowered) {
    const size_t end = lowered.find_last_not_of('/');
    if (end == std::string_view::npos)
        return lowered;
    const std::string_view head = lowered.substr(0, end + 1);
    const size_t slash = head.find_last_of('/');
    return slash == std::string_view::npos ? head : head.substr(slash + 1);
}

bool startsWithAny(std::string_view name, std::initializer_list<std::string_view> prefixes) {
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](std::string_view prefix) { return name.starts_with(prefix); });
}

bool equalsAny(std::string_view name, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

using platform::Profile;

constexpr std::string_view afterEffectsRoot[] = {"Library", "Caches", "Adobe", "After Effects"};
constexpr std::string_view xcodeRoot[] = {"Library", "Developer", "Xcode", "DerivedData",
                                          "ModuleCache.noindex"};
constexpr std::string_view pipRoot[] = {"Library", "Caches", "pip", "wheels"};

struct Words {
    std::string_view name;
    std::string_view description;
};

// The fixed texts of each target, in declaration order, one column per profile. After Effects
// does not exist on Linux: its row stays, with the Mac's root and words.
struct Texts {
    std::string_view rawValue;
    Words macOS;
    Words linuxOS;
};
constexpr Words afterEffectsWords = {
    "After Effects Disk Cache",
    "Rendered frame cache. Quit Adobe editing and rendering apps first."};
constexpr Words pipWords = {"pip Wheel Cache",
                            "Cached wheels. Finish any Python package installs first."};
constexpr Texts texts[] = {
    {"afterEffects", afterEffectsWords, afterEffectsWords},
    {"xcode",
     {"Xcode Module Cache", "Compiled modules. Quit Xcode and finish any builds first."},
     {"Clang Module Cache", "Compiled modules. Finish any builds first."}},
    {"pip", pipWords, pipWords},
};

const Words& wordsOf(CacheTarget::Case value, Profile profile) {
    return profile == Profile::macOS ? texts[value].macOS : texts[value].linuxOS;
}

std::vector<std::string> fixedRoot(std::span<const std::string_view> components) {
    return std::vector<std::string>(components.begin(), components.end());
}

// The components of an absolute path, or nothing when it is not absolute or names "." or "..",
// which a lexical comparison cannot judge. Repeated slashes count as one.
std::optional<std::vector<std::string>> absoluteComponents(std::string_view path) {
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

// `base` followed by `tail`, as components below `home`; nothing when `base` lies outside home.
std::optional<std::vector<std::string>> below(std::string_view home, std::string_view base,
                                              std::span<const std::string_view> tail) {
    const auto homeParts = absoluteComponents(home);
    auto parts = absoluteComponents(base);
    if (!homeParts || !parts || parts->size() < homeParts->size() ||
        !std::equal(homeParts->begin(), homeParts->end(), parts->begin()))
        return std::nullopt;
    parts->erase(parts->begin(), parts->begin() + static_cast<std::ptrdiff_t>(homeParts->size()));
    parts->insert(parts->end(), tail.begin(), tail.end());
    return parts;
}

// The user's cache directory as the XDG base directory rules give it: $XDG_CACHE_HOME when it is
// an absolute path (a relative one is to be ignored), else ~/.cache. pip and clang both use it.
std::optional<std::vector<std::string>> inCacheHome(std::string_view home,
                                                    const CacheTarget::Environment& environment,
                                                    std::span<const std::string_view> tail) {
    const std::optional<std::string> cacheHome = environment("XDG_CACHE_HOME");
    if (cacheHome && cacheHome->starts_with('/'))
        return below(home, *cacheHome, tail);
    std::vector<std::string> parts{".cache"};
    parts.insert(parts.end(), tail.begin(), tail.end());
    return parts;
}

constexpr std::string_view clangTail[] = {"clang", "ModuleCache"};
constexpr std::string_view pipTail[] = {"pip", "wheels"};
constexpr std::string_view wheelsTail[] = {"wheels"};

std::optional<std::string> processEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr)
        return std::nullopt;
    return std::string(value);
}

} // namespace

std::optional<CacheTarget> CacheTarget::fromRawValue(std::string_view raw) {
    for (CacheTarget target : allCases()) {
        if (target.rawValue() == raw)
            return target;
    }
    return std::nullopt;
}

std::string_view CacheTarget::rawValue() const {
    return texts[value_].rawValue;
}

std::string_view CacheTarget::name(Profile profile) const {
    return wordsOf(value_, profile).name;
}

std::string_view CacheTarget::description(Profile profile) const {
    return wordsOf(value_, profile).description;
}

std::string_view CacheTarget::shortKey(Profile profile) const {
    switch (value_) {
    case afterEffects:
        return "ae";
    case xcode:
        return profile == Profile::macOS ? "xcode" : "clang";
    case pip:
        return "pip";
    }
    return {};
}

std::optional<std::vector<std::string>> CacheTarget::root(std::string_view home) const {
    return root(home, platform::buildProfile(), processEnvironment);
}

std::optional<std::vector<std::string>> CacheTarget::root(std::string_view home, Profile profile,
                                                          const Environment& environment) const {
    switch (value_) {
    case afterEffects:
        return fixedRoot(afterEffectsRoot);
    case xcode:
        if (profile == Profile::macOS)
            return fixedRoot(xcodeRoot);
        // clang's implicit module cache: <hash>/<Module>-<hash>.pcm, the layout Xcode's has.
        return inCacheHome(home, environment, clangTail);
    case pip:
        if (profile == Profile::macOS)
            return fixedRoot(pipRoot);
        // pip's own order: $PIP_CACHE_DIR, then the XDG cache directory. A relative
        // $PIP_CACHE_DIR depends on where pip was started, so it cannot be proved below home.
        if (const auto pipCache = environment("PIP_CACHE_DIR"); pipCache && !pipCache->empty())
            return below(home, *pipCache, wheelsTail);
        return inCacheHome(home, environment, pipTail);
    }
    return std::nullopt;
}

bool CacheTarget::allowsDirectory(std::span<const std::string> components) const {
    const auto element = testedElement(components);
    if (!element)
        return false;
    const std::string_view name = *element;
    const size_t depth = components.size();
    switch (value_) {
    case afterEffects:
        if (depth == 1)
            return isVersion(name);
        if (depth == 2)
            return name.starts_with("Disk Cache - ") && name.ends_with(".noindex");
        if (depth == 3)
            return isRun(name, 2, isHex);
        return false;
    case xcode:
        return depth == 1 && !name.empty() && allOf(name, isDigitOrUpper);
    case pip:
        if (depth >= 1 && depth <= 3)
            return isRun(name, 2, isLowerHex);
        // pip splits the 56 hex digits of a sha224 key 2/2/2/50; the unsplit 56 harms nothing.
        if (depth == 4)
            return isRun(name, 50, isLowerHex) || isRun(name, 56, isLowerHex);
        return false;
    }
    return false;
}

bool CacheTarget::allowsFile(std::span<const std::string> components) const {
    const auto element = testedElement(components);
    if (!element)
        return false;
    const size_t depth = components.size();
    switch (value_) {
    case afterEffects:
        return depth == 4 && element->ends_with(".aecache");
    case xcode:
        return depth == 2 && element->ends_with(".pcm");
    case pip:
        return depth == 5 && element->ends_with(".whl");
    }
    return false;
}

bool CacheTarget::isBusy(std::string_view processList) const {
    for (std::string_view line : platform::splitLines(processList)) {
        const std::string lowered = platform::lowercased(line);
        const std::string_view name = processName(lowered);
        bool busy = false;
        switch (value_) {
        case afterEffects:
            busy =
                startsWithAny(name, {"adobe after effects", "adobe premiere", "adobe media encoder",
                                     "after effects", "aerender", "dynamiclink"});
            break;
        case xcode:
            busy = equalsAny(name, {"xcode", "xcodebuild", "xcbuild", "swift-build", "swiftc",
                                    "swift-frontend", "xcbbuildservice", "swbbuildservice", "clang",
                                    "clang++"});
            break;
        case pip:
            busy = name.starts_with("python") || name.starts_with("pip") || name == "uv";
            break;
        }
        if (busy)
            return true;
    }
    return false;
}

} // namespace zuz
