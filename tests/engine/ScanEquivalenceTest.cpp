// The walk on a pool of threads must give exactly what the depth-first walk on one thread gives:
// the same candidates with the same records, in the same order, the same budget cut and the same
// limited flag.
#include "engine/CacheCleaner.h"
#include "support/CacheRoots.h"
#include "support/RandomCacheTree.h"
#include "support/ScanDescription.h"
#include "support/TempHome.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using zuz::CacheCleaner;
using zuz::ScanOptions;
using zuz::ScanResult;

using zuz::test::describeScan;

std::string scanAll(const std::string& home, unsigned workers, int64_t budget) {
    return describeScan(
        CacheCleaner(home, ScanOptions{.workers = workers, .entryBudget = budget}).scan());
}

// One target at a time, as the window scans and lists them.
std::string scanEach(const std::string& home, unsigned workers, int64_t budget) {
    const CacheCleaner cleaner(home, ScanOptions{.workers = workers, .entryBudget = budget});
    std::vector<ScanResult> results;
    for (zuz::CacheTarget target : cleaner.targets())
        if (ScanResult result = cleaner.scan(target); zuz::isListed(result))
            results.push_back(std::move(result));
    return describeScan(results);
}

class ScanEquivalence : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() == 0)
            GTEST_SKIP() << "the cache engine refuses user ID 0; run as an ordinary user "
                            "(scripts/test does)";
    }
};

TEST_F(ScanEquivalence, RandomTreesGiveTheDepthFirstResults) {
    int limitedSeen = 0;
    size_t candidatesSeen = 0;
    for (uint64_t seed = 1; seed <= 40; ++seed) {
        zuz::test::TempHome home;
        const auto tree = zuz::test::buildRandomCacheTrees(home.path(), seed);
        const int64_t largest = std::max({tree.entries[0], tree.entries[1], tree.entries[2]});
        std::mt19937_64 random(seed);
        // The real budget, and budgets that cut the walk somewhere inside a directory.
        const std::vector<int64_t> budgets = {
            CacheCleaner::maximumEntries, largest, largest + 1,
            1 + static_cast<int64_t>(random() % static_cast<uint64_t>(largest + 1)),
            1 + static_cast<int64_t>(random() % static_cast<uint64_t>(largest / 3 + 1))};
        for (const int64_t budget : budgets) {
            const std::string sequential = scanAll(home.path(), 1, budget);
            limitedSeen += sequential.find(" limited") != std::string::npos;
            candidatesSeen +=
                static_cast<size_t>(std::count(sequential.begin(), sequential.end(), '\n'));
            EXPECT_EQ(scanEach(home.path(), 1, budget), sequential) << "seed " << seed;
            for (const unsigned workers : {2u, 5u, 0u}) {
                ASSERT_EQ(scanAll(home.path(), workers, budget), sequential)
                    << "seed " << seed << ", budget " << budget << ", workers " << workers;
                ASSERT_EQ(scanEach(home.path(), workers, budget), sequential)
                    << "seed " << seed << ", budget " << budget << ", workers " << workers;
            }
        }
        zuz::test::unlockRandomTree(tree);
    }
    // The trees must have been worth comparing.
    EXPECT_GT(limitedSeen, 20);
    EXPECT_GT(candidatesSeen, 2000u);
}

// A pool that grows in the middle of the walk, as it does once a worker has read from the disk,
// still gives the depth-first results: here every worker "reads" at once, so the pool of two
// grows to six after its first round.
TEST_F(ScanEquivalence, APoolGrownMidWalkGivesTheDepthFirstResults) {
    const auto readingAlways = [] {
        thread_local uint64_t blocks = 0;
        return std::optional<uint64_t>(++blocks);
    };
    for (uint64_t seed = 1; seed <= 12; ++seed) {
        zuz::test::TempHome home;
        const auto tree = zuz::test::buildRandomCacheTrees(home.path(), seed);
        const int64_t largest = std::max({tree.entries[0], tree.entries[1], tree.entries[2]});
        std::mt19937_64 random(seed);
        for (const int64_t budget :
             {CacheCleaner::maximumEntries,
              1 + static_cast<int64_t>(random() % static_cast<uint64_t>(largest + 1))}) {
            const std::string sequential = scanAll(home.path(), 1, budget);
            const CacheCleaner growing(home.path(), ScanOptions{.workers = 2,
                                                                .entryBudget = budget,
                                                                .workersReadingDisk = 6,
                                                                .blocksRead = readingAlways});
            EXPECT_EQ(describeScan(growing.scan()), sequential)
                << "seed " << seed << ", budget " << budget;
        }
        zuz::test::unlockRandomTree(tree);
    }
}

TEST_F(ScanEquivalence, EveryBudgetCutsWhereTheDepthFirstWalkCuts) {
    zuz::test::RandomTreeOptions options;
    options.lockedDirectories = false; // a complete tree, so that only the budget limits
    // The first seed from 1 on whose largest tree has over 150 entries.
    std::optional<zuz::test::TempHome> home;
    int64_t largest = 0;
    for (uint64_t seed = 1; largest <= 150 && seed < 100; ++seed) {
        home.emplace();
        const auto tree = zuz::test::buildRandomCacheTrees(home->path(), seed, options);
        largest = std::max({tree.entries[0], tree.entries[1], tree.entries[2]});
    }
    ASSERT_GT(largest, 150);
    for (int64_t budget = 1; budget <= largest + 2; ++budget) {
        const std::string sequential = scanAll(home->path(), 1, budget);
        ASSERT_EQ(scanAll(home->path(), 4, budget), sequential) << "budget " << budget;
    }
    EXPECT_EQ(scanAll(home->path(), 4, largest + 2).find(" limited"), std::string::npos);
}

// The number of open descriptors must not grow with the width of the tree: with a limit of 300
// descriptors the walk of a tree with thousands of directories side by side finds everything.
TEST_F(ScanEquivalence, WideTreesStayWithinFewDescriptors) {
    zuz::test::TempHome home;
    const std::string pip = zuz::test::cacheRoot(zuz::CacheTarget::pip);
    const std::string hash(50, 'a');
    for (int first = 0; first < 256; ++first) {
        char level1[3];
        std::snprintf(level1, sizeof level1, "%02x", first);
        for (const char* level2 : {"00", "11", "22", "33"})
            home.writeFile(pip + level1 + "/" + level2 + "/cc/" + hash + "/x-1.0-py3-none-any.whl",
                           10);
    }
    for (int i = 0; i < 1500; ++i)
        home.writeFile(
            zuz::test::cacheRoot(zuz::CacheTarget::xcode) + "M" + std::to_string(i) + "/A.pcm", 10);
    zuz::test::writeBack(home.path());
    const std::string expected = scanAll(home.path(), 1, CacheCleaner::maximumEntries);
    ASSERT_NE(expected.find("wheels"), 0u);

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(fds[0]);
        const rlimit limit{300, 300};
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
            ::_exit(3);
        const std::string text = scanAll(home.path(), 12, CacheCleaner::maximumEntries);
        size_t written = 0;
        while (written < text.size()) {
            const ssize_t n = ::write(fds[1], text.data() + written, text.size() - written);
            if (n <= 0)
                ::_exit(4);
            written += static_cast<size_t>(n);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string text;
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(text, expected);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3 + 1024 + 1500);
}

} // namespace
