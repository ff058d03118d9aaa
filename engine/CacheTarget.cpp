#include "engine/CacheTarget.h"

#include "platform/Text.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace zuz {
namespace {

// The common part of both name rules: the entry itself, or nothing. Names are compared as bytes:
// every rule of the table is ASCII, so a byte that is not part of an ASCII character (invalid
// UTF-8 included) never matches a character class, and a newline is just another byte that no
// rule accepts: the whole element has to match.
std::optional<std::string_view> testedElement(std::span<const std::string> components) {
    if (components.empty() || components.back().empty() || components.back().starts_with('.'))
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

std::optional<std::string> processEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr)
        return std::nullopt;
    return std::string(value);
}

template <size_t... I> constexpr auto handles(std::index_sequence<I...>) {
    return std::array<CacheTarget, sizeof...(I)>{CacheTarget(cacheTable[I])...};
}
constexpr auto allTargets = handles(std::make_index_sequence<std::size(cacheTable)>());

} // namespace

std::span<const CacheTarget> CacheTarget::allCases() {
    return allTargets;
}

std::optional<CacheTarget> CacheTarget::fromRawValue(std::string_view raw) {
    for (CacheTarget target : allCases()) {
        if (target.rawValue() == raw)
            return target;
    }
    return std::nullopt;
}

std::string_view CacheTarget::shortKey(platform::Profile profile) const {
    return row_->shortKey[profile];
}

std::string_view CacheTarget::name(platform::Profile profile) const {
    return row_->words[profile].name;
}

std::string_view CacheTarget::description(platform::Profile profile) const {
    return row_->words[profile].description;
}

std::optional<std::vector<std::string>> CacheTarget::root(std::string_view home) const {
    return root(home, platform::buildProfile(), processEnvironment);
}

std::optional<std::vector<std::string>> CacheTarget::root(std::string_view home,
                                                          platform::Profile profile,
                                                          const Environment& environment) const {
    const CacheRow::RootRule rule = row_->root[profile];
    return rule ? rule(home, environment) : std::nullopt;
}

bool CacheTarget::allowsDirectory(std::span<const std::string> components) const {
    const auto element = testedElement(components);
    const size_t depth = components.size();
    return element && depth <= row_->directories.size() && row_->directories[depth - 1](*element);
}

bool CacheTarget::allowsFile(std::span<const std::string> components) const {
    const auto element = testedElement(components);
    return element && components.size() == row_->directories.size() + 1 && row_->file(*element);
}

bool CacheTarget::isBusy(std::string_view processList) const {
    for (std::string_view line : platform::splitLines(processList)) {
        const std::string lowered = platform::lowercased(line);
        const std::string_view name = processName(lowered);
        const auto& names = row_->busyNames;
        const auto& prefixes = row_->busyPrefixes;
        if (std::find(names.begin(), names.end(), name) != names.end() ||
            std::any_of(prefixes.begin(), prefixes.end(),
                        [&](std::string_view prefix) { return name.starts_with(prefix); }))
            return true;
    }
    return false;
}

} // namespace zuz
