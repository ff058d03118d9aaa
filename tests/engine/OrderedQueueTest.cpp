// The pool's queue against a plain sort: keys of every length, sharing long prefixes, past the
// part of a key the queue keeps beside it.
#include "engine/OrderedQueue.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

struct Item {
    std::vector<uint32_t> key;
    std::string payload; // long enough to live outside the item
};

TEST(OrderedQueue, GivesKeysInDepthFirstOrderWhilePushesAndPopsInterleave) {
    std::mt19937 random(7);
    zuz::OrderedQueue<Item> queue;
    std::vector<std::vector<uint32_t>> inside; // what the queue holds, as a plain list
    for (int step = 0; step < 20000; ++step) {
        if (inside.empty() || random() % 3 != 0) {
            // Few distinct positions: most keys share a prefix with another, often past 8.
            std::vector<uint32_t> key(random() % 13);
            for (uint32_t& position : key)
                position = random() % 3;
            inside.push_back(key);
            queue.push({key, "an item that carries a payload of its own " + std::to_string(step)});
            continue;
        }
        const auto smallest = std::min_element(inside.begin(), inside.end());
        ASSERT_EQ(queue.top().key, *smallest);
        const Item item = queue.pop();
        ASSERT_EQ(item.key, *smallest);
        ASSERT_TRUE(item.payload.starts_with("an item that carries")) << "moved out whole";
        inside.erase(smallest);
        ASSERT_EQ(queue.size(), inside.size());
    }
    queue.clear();
    EXPECT_TRUE(queue.empty());
}

TEST(OrderedQueue, APrefixComesBeforeTheKeysThatExtendIt) {
    zuz::OrderedQueue<Item> queue;
    const std::vector<std::vector<uint32_t>> keys = {{1, 2, 3, 4, 5, 6, 7, 8, 9, 1},
                                                     {1, 2, 3, 4, 5, 6, 7, 8, 9},
                                                     {1, 2, 3, 4, 5, 6, 7, 8},
                                                     {1, 2, 3, 4, 5, 6, 7, 8, 9, 0},
                                                     {1, 2},
                                                     {},
                                                     {1, 2, 3, 4, 5, 6, 7, 9},
                                                     {0, 9}};
    for (const auto& key : keys)
        queue.push({key, {}});
    std::vector<std::vector<uint32_t>> sorted = keys;
    std::sort(sorted.begin(), sorted.end());
    for (const auto& key : sorted)
        EXPECT_EQ(queue.pop().key, key);
    EXPECT_TRUE(queue.empty());
}

} // namespace
