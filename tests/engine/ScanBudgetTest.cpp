// Past its budget a scan stops: the pool may list a little ahead of the cut, never much, however
// large the directories beyond it. Counted in entries listed, which the results report.
#include "engine/CacheCleaner.h"
#include "support/CacheRoots.h"
#include "support/ScanDescription.h"
#include "support/TempHome.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using zuz::CacheCleaner;
using zuz::CacheTarget;
using zuz::ScanOptions;
using zuz::ScanResult;

constexpr int64_t largestOverrun = CacheCleaner::mostListedPastBudget;

TEST(ScanBudget, ThePoolListsLittlePastTheCut) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "the cache engine refuses user ID 0; run as an ordinary user";
    struct Shape {
        const char* label;
        CacheTarget target;
        int directories;
        int files; // in each
        int64_t budget;
        // Below the root: file `f` of directory `d`.
        std::function<std::string(int d, int f)> path;
    };
    const auto hex = [](int value, int digits) {
        char text[16];
        std::snprintf(text, sizeof text, "%0*X", digits, value);
        return std::string(text);
    };
    const auto lowerHex = [](int value, int digits) {
        char text[16];
        std::snprintf(text, sizeof text, "%0*x", digits, value);
        return std::string(text);
    };
    const std::vector<Shape> shapes = {
        // Directories of files side by side, each a few hundred entries: the cut falls inside
        // one while the others could be listed at once.
        {"large leaf directories", CacheTarget::afterEffects, 24, 400, 3000,
         [&](int d, int f) {
             return "24.0/Disk Cache - Local.noindex/" + hex(d, 2) + "/" + std::to_string(f) +
                    ".aecache";
         }},
        {"modules", CacheTarget::xcode, 24, 400, 3000,
         [&](int d, int f) {
             return "MODULES" + hex(d, 2) + "/" + std::to_string(f) + ".pcm";
         }},
        // Thousands of subdirectories in one, below the root and beside another: that listing
        // is paused ahead of the merger and goes on later, finding more subdirectories.
        {"many small directories side by side", CacheTarget::afterEffects, 3000, 1, 3000,
         [&](int d, int) {
             return std::string(d % 2 ? "25.0" : "24.0") + "/Disk Cache - " + std::to_string(d) +
                    ".noindex/00/0.aecache";
         }},
        // One directory larger than the whole budget, then more.
        {"one directory past the budget", CacheTarget::xcode, 3, 4000, 3000,
         [&](int d, int f) {
             return "HUGE" + hex(d, 2) + "/" + std::to_string(f) + ".pcm";
         }},
        // Trees many times the budget. Wide: directories of files side by side, far more of
        // them than the workers.
        {"wide flat directories, ten times the budget", CacheTarget::afterEffects, 50, 400, 2000,
         [&](int d, int f) {
             return "24.0/Disk Cache - Local.noindex/" + hex(d, 2) + "/" + std::to_string(f) +
                    ".aecache";
         }},
        // Deep: each file alone at the end of five directories, the tops of the chains shared.
        {"deep small directories", CacheTarget::pipHttp, 4000, 1, 2000,
         [&](int d, int) {
             const std::string name = lowerHex(d, 4);
             std::string path;
             for (const char c : lowerHex(d % 16, 1) + name)
                 path += std::string(1, c) + "/";
             return path + std::string(52, 'a') + name;
         }},
        // As pip keeps wheels: nearly one directory per entry, three levels of 256 names.
        {"one file per directory", CacheTarget::pip, 4000, 1, 2000,
         [&](int d, int) {
             // Spread over the first level as hashes are.
             const std::string lower = lowerHex(static_cast<int>(d * 2654435761u % 16777216), 6);
             return lower.substr(0, 2) + "/" + lower.substr(2, 2) + "/" + lower.substr(4, 2) + "/" +
                    zuz::test::wheelLeaf + "/w" + std::to_string(d) + "-1.0-py3-none-any.whl";
         }},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.label);
        zuz::test::TempHome home;
        const std::string root = zuz::test::cacheRoot(shape.target);
        for (int d = 0; d < shape.directories; ++d)
            for (int f = 0; f < shape.files; ++f)
                home.writeFile(root + shape.path(d, f), 1);
        zuz::test::writeBack(home.path());
        const ScanResult walked =
            CacheCleaner(home.path(), ScanOptions{1, shape.budget}).scan(shape.target);
        ASSERT_TRUE(walked.limited);
        ASSERT_EQ(walked.listed, shape.budget);
        const std::string expected = zuz::test::describeScan({walked});
        // The overrun depends on timing: several scans, on as many threads as the pool takes.
        for (const unsigned workers : {8u, 8u, 8u, 12u, 12u, 2u}) {
            const ScanResult pooled =
                CacheCleaner(home.path(), ScanOptions{workers, shape.budget}).scan(shape.target);
            EXPECT_EQ(zuz::test::describeScan({pooled}), expected) << workers << " workers";
            EXPECT_GE(pooled.listed, shape.budget);
            EXPECT_LE(pooled.listed, shape.budget + largestOverrun) << workers << " workers";
        }
    }
}

} // namespace
