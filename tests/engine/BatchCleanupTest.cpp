// Batched moves into the real Trash of a temporary home: files of many directories go in one
// batch, and what changes under one of them between its proof and its move skips that file
// alone.

#include "engine/CacheCleaner.h"
#include "platform/Trash.h"
#include "support/CacheRoots.h"
#include "support/HomeTrashTest.h"
#include "support/TempHome.h"
#include "support/TrashContents.h"

#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace zuz;
using test::idle;
using test::TempHome;

namespace {

const std::string xcodeRoot = test::cacheRoot(CacheTarget::xcode);
constexpr int directoryCount = 6;

bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

ino_t inodeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// One file per directory, pip-like, all with one name so that the batch takes numbered names.
std::string fileIn(int directory) {
    char path[64];
    std::snprintf(path, sizeof path, "D%d/m.pcm", directory);
    return xcodeRoot + path;
}

struct Case {
    const char* label;
    int victim; // the directory whose file is changed
    // When: before the batch is proved file by file (`early`), or right after the victim's
    // proof, before its rename (otherwise).
    bool early;
    // What is done to the victim's file, given the home.
    std::function<void(const TempHome&, const std::string& relative)> change;
};

void renameOrFail(const std::string& from, const std::string& to) {
    ASSERT_EQ(std::rename(from.c_str(), to.c_str()), 0) << from;
}

class BatchCleanup : public test::HomeTrashTest {};

TEST_F(BatchCleanup, ChangeToOneFileOfABatchSkipsExactlyThatOne) {
    const std::vector<Case> cases = {
        {"first file's directory renamed away", 0, true,
         [](const TempHome& home, const std::string& relative) {
             const std::string directory = home.path(relative.substr(0, relative.rfind('/')));
             renameOrFail(directory, directory + "-gone");
         }},
        {"first file's directory removed", 0, true,
         [](const TempHome& home, const std::string& relative) {
             const std::string directory = home.path(relative.substr(0, relative.rfind('/')));
             ASSERT_EQ(::unlink(home.path(relative).c_str()), 0);
             ASSERT_EQ(::rmdir(directory.c_str()), 0);
         }},
        {"middle file swapped before the batch", 3, true,
         [](const TempHome& home, const std::string& relative) {
             renameOrFail(home.path(relative), home.path(relative) + ".old");
             home.writeFile(relative, 64);
         }},
        {"middle file swapped after its proof", 3, false,
         [](const TempHome& home, const std::string& relative) {
             renameOrFail(home.path(relative), home.path(relative) + ".old");
             home.writeFile(relative, 64);
         }},
        {"last file's directory removed after its proof", directoryCount - 1, false,
         [](const TempHome& home, const std::string& relative) {
             const std::string directory = home.path(relative.substr(0, relative.rfind('/')));
             ASSERT_EQ(::unlink(home.path(relative).c_str()), 0);
             ASSERT_EQ(::rmdir(directory.c_str()), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempHome home;
        std::vector<std::string> originals;
        std::vector<ino_t> inodes;
        for (int d = 0; d < directoryCount; ++d) {
            originals.push_back(home.writeFile(fileIn(d), 64));
            inodes.push_back(inodeOf(originals.back()));
        }
        const CacheCleaner cleaner(home.path());
        ScanResult result = cleaner.scan(CacheTarget::xcode);
        result.selected = true;
        ASSERT_EQ(result.candidates.size(), static_cast<size_t>(directoryCount));

        platform::Trash trash(home.path());
        const CacheCleaner::MoveToTrash into = CacheCleaner::moveInto(trash);
        size_t batches = 0;
        size_t batchSize = 0;
        std::string victimPath;
        const auto move = CacheCleaner::MoveToTrash::batched(
            [&](std::span<const CacheCleaner::TrashMoveItem> items,
                const CacheCleaner::MoveToTrash::StillProved& stillProved) {
                ++batches;
                batchSize = items.size();
                size_t victim = items.size();
                for (size_t i = 0; i < items.size(); ++i)
                    if (items[i].path == originals[static_cast<size_t>(c.victim)])
                        victim = i;
                EXPECT_LT(victim, items.size());
                const std::string relative = fileIn(c.victim);
                if (c.early)
                    c.change(home, relative);
                return into(items, [&](size_t i) {
                    const bool proved = stillProved(i);
                    if (!c.early && i == victim && proved)
                        c.change(home, relative);
                    return proved;
                });
            });
        const CleanupResult outcome = cleaner.clean({result}, idle, move, nullptr);

        EXPECT_EQ(batches, 1u) << "files of several directories go in one batch";
        EXPECT_EQ(batchSize, static_cast<size_t>(directoryCount));
        EXPECT_EQ(outcome.moved, directoryCount - 1);
        EXPECT_EQ(outcome.skipped, 1);
        EXPECT_FALSE(outcome.failed);

        const std::string trashDir = home.path(".local/share/Trash");
        EXPECT_TRUE(test::trashConsistent(trashDir));
        std::multiset<std::string> inTrash;
        std::set<ino_t> trashedInodes;
        for (const auto& entry : test::trashEntries(trashDir)) {
            if (entry.hasFile && entry.originalPath) {
                inTrash.insert(*entry.originalPath);
                trashedInodes.insert(inodeOf(trashDir + "/files/" + entry.name));
            }
        }
        std::multiset<std::string> others;
        for (int d = 0; d < directoryCount; ++d) {
            if (d == c.victim)
                continue;
            others.insert(originals[static_cast<size_t>(d)]);
            EXPECT_TRUE(trashedInodes.count(inodes[static_cast<size_t>(d)])) << d;
        }
        EXPECT_EQ(inTrash, others);
        // The victim's original, wherever the change put it, never reached the Trash.
        EXPECT_FALSE(trashedInodes.count(inodes[static_cast<size_t>(c.victim)]));
        const std::string& victim = originals[static_cast<size_t>(c.victim)];
        if (exists(victim + ".old")) {
            // A swap: the original stays where it was put, the file swapped in stays in place.
            EXPECT_EQ(inodeOf(victim + ".old"), inodes[static_cast<size_t>(c.victim)]);
            EXPECT_TRUE(exists(victim));
            EXPECT_FALSE(trashedInodes.count(inodeOf(victim)));
        }
    }
}

} // namespace
