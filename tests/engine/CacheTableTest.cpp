// A row added in a test alone is scanned, listed, cleaned and kept while busy like the table's own.
#include "engine/CacheCleaner.h"
#include "platform/Trash.h"
#include "support/FakeCache.h"
#include "support/TempHome.h"
#include "support/TrashContents.h"

#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using zuz::CacheCleaner;
using zuz::CacheTarget;
using zuz::ScanOptions;
using zuz::ScanResult;
using zuz::test::fakeCache;
using zuz::test::fakeCacheRoot;

class CacheTable : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() == 0)
            GTEST_SKIP() << "the cache engine refuses user ID 0; run as an ordinary user "
                            "(scripts/test does)";
        ::unsetenv("XDG_DATA_HOME");
    }
    CacheCleaner cleaner(unsigned workers) const {
        ScanOptions options;
        options.workers = workers;
        options.targets = zuz::test::tableWithFakeCache();
        return CacheCleaner(home.path(), options);
    }
    static std::vector<CacheTarget> listed(const std::vector<ScanResult>& results) {
        std::vector<CacheTarget> targets;
        for (const ScanResult& result : results)
            targets.push_back(result.target);
        return targets;
    }

    zuz::test::TempHome home;
};

TEST_F(CacheTable, AFakeRowIsListedOnceItsRootExistsAndScannedByItsRules) {
    const std::vector<CacheTarget> firstThree = {CacheTarget::afterEffects, CacheTarget::xcode,
                                                 CacheTarget::pip};
    for (unsigned workers : {1u, 0u}) {
        EXPECT_EQ(listed(cleaner(workers).scan()), firstThree) << workers;
    }
    home.writeFile(fakeCacheRoot + "ab/old.blob", 8192);
    home.writeFile(fakeCacheRoot + "ab/young.blob", 8192, 1);
    home.writeFile(fakeCacheRoot + "ab/old.other", 8192);
    home.writeFile(fakeCacheRoot + "xyz/old.blob", 8192);
    home.writeFile(fakeCacheRoot + "top.blob", 8192);
    for (unsigned workers : {1u, 0u}) {
        const auto results = cleaner(workers).scan();
        std::vector<CacheTarget> expected = firstThree;
        expected.push_back(fakeCache);
        ASSERT_EQ(listed(results), expected) << workers;
        ASSERT_EQ(results[3].candidates.size(), 1u) << workers;
        EXPECT_THAT(results[3].candidates[0].components, testing::ElementsAre("ab", "old.blob"));
        EXPECT_TRUE(results[3].rootFound);
    }
}

TEST_F(CacheTable, AFakeRowIsCleanedIntoTheTrashAndKeptWhileItsToolRuns) {
    const std::string file = home.writeFile(fakeCacheRoot + "0f/old.blob", 8192);
    const CacheCleaner scanner = cleaner(1);
    std::vector<ScanResult> results = scanner.scan();
    ASSERT_EQ(results.size(), 4u);
    results[3].selected = true;

    std::vector<std::string> messages;
    zuz::platform::Trash trash(home.path());
    const auto log = [&](const std::string& m) {
        messages.push_back(m);
    };
    const zuz::CleanupResult busy = scanner.clean(
        results, [] { return std::optional<std::string>("/usr/bin/faketool\n"); },
        CacheCleaner::moveInto(trash), log);
    EXPECT_EQ(busy.moved, 0);
    EXPECT_THAT(messages, testing::ElementsAre("Fake Tool Cache: skipped remaining files. Fake "
                                               "objects. Quit the fake tool first."));
    EXPECT_TRUE(std::filesystem::exists(file));

    messages.clear();
    const zuz::CleanupResult moved = scanner.clean(
        results, [] { return std::optional<std::string>("/sbin/init\n"); },
        CacheCleaner::moveInto(trash), log);
    EXPECT_EQ(moved.moved, 1) << testing::PrintToString(messages);
    EXPECT_FALSE(std::filesystem::exists(file));
    const auto entries = zuz::test::trashEntries(home.path(".local/share/Trash"));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].originalPath, file);
}

} // namespace
