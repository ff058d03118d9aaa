// A scan that only counts must give, for every cache, the files, bytes and flags of the scan that
// keeps each file: the reports print those totals from it.
#include "engine/CacheCleaner.h"
#include "support/RandomCacheTree.h"
#include "support/TempHome.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using zuz::CacheCleaner;
using zuz::ScanOptions;
using zuz::ScanResult;

struct Totals {
    std::string target;
    int64_t files = 0;
    uint64_t bytes = 0;
    bool limited = false;
    bool rootFound = false;
    bool operator==(const Totals&) const = default;
};

std::vector<Totals> totalsOf(const std::vector<ScanResult>& results) {
    std::vector<Totals> totals;
    for (const ScanResult& result : results)
        totals.push_back({std::string(result.target.rawValue()), result.files(), result.bytes(),
                          result.limited, result.rootFound});
    return totals;
}

void PrintTo(const Totals& totals, std::ostream* out) {
    *out << totals.target << ": " << totals.files << " files, " << totals.bytes << " bytes"
         << (totals.limited ? ", limited" : "") << (totals.rootFound ? "" : ", no root");
}

TEST(ScanTotals, CountingAloneGivesTheTotalsOfTheFullScan) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "the cache engine refuses user ID 0; run as an ordinary user";
    struct Case {
        uint64_t seed;
        unsigned workers;
        // 0 for the real budget; else one that cuts the walk inside the tree.
        int64_t budget;
    };
    const std::vector<Case> cases = {
        {3, 1, 0},  {3, 0, 0},  {3, 8, 0},  {7, 1, 0},  {7, 0, 0},
        {11, 1, 0}, {11, 0, 0}, {7, 1, 40}, {7, 0, 40}, {11, 4, 25},
    };
    int limitedSeen = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE("seed " + std::to_string(c.seed) + ", " + std::to_string(c.workers) +
                     " workers, budget " + std::to_string(c.budget));
        zuz::test::TempHome home;
        // Decoys of every kind the scanner must refuse: links, young, hidden and wrongly named
        // files, locked directories.
        const auto tree = zuz::test::buildRandomCacheTrees(home.path(), c.seed);
        ScanOptions options{.workers = c.workers};
        if (c.budget > 0)
            options.entryBudget = c.budget;
        const std::vector<ScanResult> full = CacheCleaner(home.path(), options).scan();
        options.totalsOnly = true;
        const std::vector<ScanResult> counted = CacheCleaner(home.path(), options).scan();
        zuz::test::unlockRandomTree(tree);
        EXPECT_EQ(totalsOf(counted), totalsOf(full));
        for (const ScanResult& result : counted)
            EXPECT_TRUE(result.candidates.empty()) << result.target.rawValue();
        for (const ScanResult& result : full) {
            EXPECT_EQ(result.countedFiles, 0) << result.target.rawValue();
            limitedSeen += result.limited;
        }
        EXPECT_TRUE(std::any_of(full.begin(), full.end(),
                                [](const ScanResult& result) { return result.files() > 0; }));
    }
    // The cut budgets must have cut somewhere, or the flags were not compared where they matter.
    EXPECT_GT(limitedSeen, 0);
}

} // namespace
