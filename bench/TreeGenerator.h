#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace zuz::bench {

// What one generated cache tree holds. `entries` counts every name below the cache root
// (directories, files, links, decoys), the unit the scanner's entry budget is spent in.
struct TreeCounts {
    int64_t entries = 0;
    int64_t directories = 0;
    int64_t files = 0;      // regular files, decoys included
    int64_t candidates = 0; // files the scanner must collect when it examines the whole tree
    uint64_t candidateBytes = 0;
    int64_t decoys = 0; // entries that look like cache files but must not be collected
};

// One per target, in the table's order: After Effects, Xcode, pip, npm, pnpm, Go, ccache,
// pip HTTP.
using HomeCounts = std::array<TreeCounts, 8>;

// Builds every cache tree under `home` (created when missing; the cache roots must not exist
// yet) with exactly `entriesPerTarget` entries each, following the caches' real name rules:
//   After Effects  24.0/Disk Cache - Local.noindex/ab/<name>.aecache
//   Xcode          <digits and capitals>/<Module>-<hash>.pcm
//   pip            ab/cd/ef/<50 hex>/<name>.whl   (nearly one directory per entry)
//   npm            content-v2/sha512/ab/cd/<124 hex>, next to index-v5
//   pnpm           v11/files/ab/<126 hex>[-exec], next to index.db
//   Go             ab/<64 hex>-a or -d, next to README and trim.txt
//   ccache         a/b/<26 base32hex>R or M, next to stats and ccache.conf
//   pip HTTP       a/b/c/d/e/<56 hex>
// Files hold real data (so blocks are allocated) and are 8 to 400 days old. About 4 % of the
// entries are decoys: young, hidden, empty and wrongly named files, symbolic links to files and
// directories, hard-linked pairs, and wrongly named or hidden directories. Same seed, same tree.
// Nothing on failure, with `error` set.
std::optional<HomeCounts> generateHome(const std::string& home, int64_t entriesPerTarget,
                                       uint64_t seed, std::string& error);

// The counts as written to and read from the summary file the generator leaves in the home.
std::string formatCounts(const HomeCounts& counts);
std::optional<HomeCounts> parseCounts(const std::string& text);

// Where the summary lives: a hidden file at the top of the home, outside every cache root.
std::string countsPath(const std::string& home);
// Where generateHome lists the cache roots it filled, relative to `home`, one a line: the
// roots of the build's profile.
std::string rootsPath(const std::string& home);

} // namespace zuz::bench
