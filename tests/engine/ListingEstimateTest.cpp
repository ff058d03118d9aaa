// The shape a walk learns as it goes: a tree of 4 directories of 10 directories of 100 files,
// told listing by listing as the pool tells it.
#include "engine/ListingEstimate.h"

#include <gtest/gtest.h>

namespace {

using zuz::ListingEstimate;
using Told = ListingEstimate::Told;

void listWhole(ListingEstimate& estimate, uint32_t level, int64_t entries, int64_t directories) {
    Told told = Told::nothing;
    ASSERT_TRUE(estimate.begin(level, told));
    estimate.finish(level, entries, 0, told, true, directories);
    estimate.found(level + 1, directories);
}

TEST(ListingEstimate, OneListingOfEachLevelTellsTheWholeTree) {
    ListingEstimate estimate;
    estimate.found(0, 1);
    estimate.publish(4000);
    EXPECT_TRUE(estimate.unknown());
    EXPECT_TRUE(estimate.mayPassBudget()) << "nothing is known yet";

    listWhole(estimate, 0, 4, 4);
    listWhole(estimate, 1, 10, 10);
    estimate.publish(4000);
    EXPECT_TRUE(estimate.unknown()) << "no directory of files listed yet";
    EXPECT_TRUE(estimate.mayFindDirectories(2));

    listWhole(estimate, 2, 100, 0);
    estimate.publish(5000);
    EXPECT_FALSE(estimate.unknown());
    EXPECT_FALSE(estimate.mayFindDirectories(2));
    EXPECT_TRUE(estimate.mayFindDirectories(1));
    EXPECT_EQ(estimate.perDirectory(2), 100);
    // 4 + 40 + 4,000 entries, and the root's own.
    EXPECT_FALSE(estimate.mayPassBudget()) << "4,045 entries fit in 5,000";
    estimate.publish(4000);
    EXPECT_TRUE(estimate.mayPassBudget());

    // What unfinished listings add: a directory of files 30 entries in, and one of directories
    // not begun, with all below it.
    EXPECT_EQ(estimate.restOf(2, 30), 70);
    EXPECT_EQ(estimate.restOf(1, 0), 1010);
    EXPECT_EQ(estimate.restOf(2, 150), 0) << "larger than most: nothing more is expected";
}

TEST(ListingEstimate, PausedAndRunningListingsCountTheirRests) {
    ListingEstimate estimate;
    estimate.found(0, 1);
    listWhole(estimate, 0, 2, 2);
    listWhole(estimate, 1, 100, 0);
    estimate.publish(1000);
    EXPECT_EQ(estimate.rests(), 0);

    Told paused = Told::nothing, running = Told::nothing;
    ASSERT_TRUE(estimate.begin(1, paused));
    EXPECT_FALSE(estimate.begin(1, paused)) << "handed out again after a pause";
    estimate.pause(1, 30, paused);
    ASSERT_TRUE(estimate.begin(1, running));
    estimate.publish(1000);
    EXPECT_EQ(estimate.rests(), 70 + 100);

    estimate.pause(1, 20, paused); // 50 listed in all
    estimate.publish(1000);
    EXPECT_EQ(estimate.rests(), 50 + 100);
    estimate.finish(1, 100, 50, paused, true, 0);
    estimate.finish(1, 0, 0, running, false, 0); // gone meanwhile: not in the average
    estimate.publish(1000);
    EXPECT_EQ(estimate.rests(), 0);
    EXPECT_EQ(estimate.perDirectory(1), 100);
}

} // namespace
