#pragma once

#include "platform/Trash.h"

#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <system_error>
#include <vector>

namespace zuz::test {

// Reads a freedesktop.org trash back, for checking what a move left behind.

// Percent-decoding of a Path= value; nothing when an escape is malformed.
std::optional<std::string> percentDecoded(std::string_view text);

struct TrashEntry {
    std::string name;                        // the name in files/, without ".trashinfo"
    bool hasFile = false;                    // files/NAME exists (not followed)
    bool hasInfo = false;                    // info/NAME.trashinfo exists
    std::string infoText;                    // the whole info file
    std::optional<std::string> originalPath; // Path=, decoded
    std::string deletionDate;                // DeletionDate= as written
};

// Every name found in `trashDir`/files and `trashDir`/info, sorted by name.
std::vector<TrashEntry> trashEntries(const std::string& trashDir);

// A file a test expects to survive: where it was and which inode it is.
struct KeptFile {
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
};
// Records the file at `path` as it is now (not following a final symbolic link).
KeptFile keep(const std::string& path);

// Each kept file is either still at its path (same inode), or in `trashDir`/files under a name
// whose info file's Path= is exactly that path, with the same inode.
::testing::AssertionResult nothingLost(const std::string& trashDir,
                                       const std::vector<KeptFile>& files);

// Every entry in files/ has its info file and every info file its entry, apart from the names
// in `orphans` that a test placed there itself.
::testing::AssertionResult trashConsistent(const std::string& trashDir,
                                           const std::set<std::string>& orphans = {});

// The original paths the real trash-list (Debian's trash-cli) lists for the home trash of
// `home`, one per entry, in its order; nothing when trash-list is not installed or fails.
std::optional<std::vector<std::string>> trashListPaths(const std::string& home);

// Moves the entry at `path` into `trash` as the cleanup does: through its parent directory, held
// open, expecting the entry that is there now.
std::error_code moveByPath(platform::Trash& trash, const std::string& path);
std::error_code moveByPath(platform::Trash&& trash, const std::string& path);

} // namespace zuz::test
