#pragma once

// Random cache trees for comparing walks: mostly what the name rules accept, mixed with
// everything the scanner must refuse or report.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace zuz::test {

struct RandomTreeOptions {
    // Give every entry to this owner (the generator then runs as root)...
    std::optional<std::pair<uid_t, gid_t>> owner;
    // ...except some directories and files, which go to `foreignUid` instead.
    bool foreignEntries = false;
    uid_t foreignUid = 65534;
    // Directories without read, search or any permission.
    bool lockedDirectories = true;
    // Upper bound on the entries of one directory.
    int widest = 12;
};

struct RandomTree {
    // Entries below each cache root (After Effects, Xcode, pip), the scanner's budget unit.
    std::array<int64_t, 3> entries{};
    // Directories whose permissions were taken away, to give back before removal.
    std::vector<std::string> locked;
};

// Builds the three cache trees under `home` (created as needed). Same seed, same shape.
RandomTree buildRandomCacheTrees(const std::string& home, uint64_t seed,
                                 const RandomTreeOptions& options = {});

// Gives the locked directories their permissions back.
void unlockRandomTree(const RandomTree& tree);

} // namespace zuz::test
