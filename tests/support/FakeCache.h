#pragma once

// A cache that exists only in the tests: one row of the table's kind, defined here alone, to
// show that the scan, the list, the cleanup and the window need nothing but the row.

#include "engine/CacheTarget.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zuz::test {

namespace fake {
inline std::optional<std::vector<std::string>> root(std::string_view,
                                                    const CacheRow::Environment&) {
    return std::vector<std::string>{".cache", "faketool", "objects"};
}
inline bool shard(std::string_view name) {
    return name.size() == 2 && name.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}
inline bool blob(std::string_view name) {
    return name.ends_with(".blob");
}
inline constexpr CacheRow::NameRule levels[] = {shard};
inline constexpr std::string_view busy[] = {"faketool"};
inline constexpr CacheRow::Words words = {"Fake Tool Cache",
                                          "Fake objects. Quit the fake tool first."};
} // namespace fake

inline constexpr CacheRow fakeRow = {"fakeTool",
                                     {"fake", "fake"},
                                     {fake::words, fake::words},
                                     {fake::root, fake::root},
                                     fake::levels,
                                     fake::blob,
                                     fake::busy,
                                     {},
                                     false};

inline const CacheTarget fakeCache{fakeRow};

// The table's rows followed by the fake one.
inline std::vector<CacheTarget> tableWithFakeCache() {
    std::vector<CacheTarget> targets(CacheTarget::allCases().begin(),
                                     CacheTarget::allCases().end());
    targets.push_back(fakeCache);
    return targets;
}

// Where the fake cache's files go, relative to the home.
inline const std::string fakeCacheRoot = ".cache/faketool/objects/";

} // namespace zuz::test
