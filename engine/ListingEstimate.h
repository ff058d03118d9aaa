#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>

namespace zuz {

// What a walk knows of its tree's shape as it goes, level by level below the root: how many
// entries the finished directories of each level hold, and how many directories they find, on
// average. From that: what the listings begun and not finished will still add (their rests lie,
// in depth-first order, before whatever is listed ahead of them), what an unfinished listing
// will add with everything below it, and whether the whole tree may hold more than the budget.
// Caches keep their levels alike (fan-out folders above, files at the bottom), so a few listings
// of a level tell the rest well.
//
// Changed by one thread at a time (the pool's, under its lock); the figures it gives are read by
// any thread without it.
class ListingEstimate {
public:
    static constexpr uint32_t levels = 8; // deeper ones count as the deepest

    // Where a listing stands, as told.
    enum class Told : uint8_t { nothing, listing, paused };

    // A listing at `level` was handed to a worker; true the first time.
    bool begin(uint32_t level, Told& told) {
        if (told != Told::nothing)
            return false;
        ++at(level).listing;
        told = Told::listing;
        return true;
    }

    // A listing at `level` stopped before its end, having listed `more` entries since it was last
    // told.
    void pause(uint32_t level, int64_t more, Told& told) {
        Level& l = at(level);
        l.listing -= told == Told::listing;
        l.paused += told != Told::paused;
        l.partial += more;
        told = Told::paused;
    }

    // A listing at `level` ended with `entries` in all, `partial` of them told while it was
    // paused, and found `directories`. A directory that could not be listed (gone, or a file)
    // does not count for the average.
    void finish(uint32_t level, int64_t entries, int64_t partial, Told told, bool listed,
                int64_t directories) {
        Level& l = at(level);
        l.listing -= told == Told::listing;
        l.paused -= told == Told::paused;
        l.partial -= partial;
        if (listed) {
            l.listed += entries;
            l.directories += directories;
            ++l.whole;
        }
    }

    // Whether listings at `level` may find directories: until one there is finished, they may.
    bool mayFindDirectories(uint32_t level) const {
        const Level& l = levels_[std::min(level, levels - 1)];
        return l.whole == 0 || l.directories > 0;
    }

    // Directories to list were found at `level`.
    void found(uint32_t level, int64_t directories) { at(level).found += directories; }

    // Makes the figures below current; `budget` is what the walk may list.
    void publish(int64_t budget) {
        int64_t rests = 0, total = 1; // the root's own entry
        bool unknown = false;
        for (uint32_t level = 0; level < levels; ++level) {
            const Level& l = levels_[level];
            // With none finished, what the paused ones listed tells at least something.
            const int64_t each = l.whole > 0    ? l.listed / l.whole
                                 : l.paused > 0 ? l.partial / l.paused
                                                : 0;
            perDirectory_[level].store(each, std::memory_order_relaxed);
            rests += std::max<int64_t>(0, (l.listing + l.paused) * each - l.partial);
            total += l.listed + l.partial;
            unknown |= l.found > l.whole && l.whole == 0 && l.paused == 0;
        }
        // Each level's directories with all below them, from the deepest up.
        for (uint32_t level = levels; level-- > 0;) {
            const Level& l = levels_[level];
            const int64_t below = level + 1 < levels && l.whole > 0
                                      ? l.directories * subtree_[level + 1] / l.whole
                                      : 0;
            subtree_[level] = perDirectory_[level].load(std::memory_order_relaxed) + below;
            // The unfinished ones, with all they will find.
            total += std::max<int64_t>(0, l.found - l.whole) * subtree_[level];
        }
        rests_.store(rests, std::memory_order_relaxed);
        mayPassBudget_ = unknown || total > budget;
        unknown_.store(unknown, std::memory_order_relaxed);
    }

    // Whether the whole tree may hold more than the budget: it does as far as known, or a level
    // found is not known yet.
    bool mayPassBudget() const { return mayPassBudget_; }
    // Whether a level found is not known yet: how large the tree is may not be told.
    bool unknown() const { return unknown_.load(std::memory_order_relaxed); }

    // Entries an unfinished listing at `level` that has listed `listed` so far will still add,
    // with everything below what it will find.
    int64_t restOf(uint32_t level, int64_t listed) const {
        level = std::min(level, levels - 1);
        const int64_t each = perDirectory_[level].load(std::memory_order_relaxed);
        if (each <= listed)
            return 0;
        return subtree_[level] * (each - listed) / each;
    }

    // Entries the unfinished listings will still add, as far as known.
    int64_t rests() const { return rests_.load(std::memory_order_relaxed); }
    // Entries a directory at `level` holds on average; 0 while none there is finished or paused.
    int64_t perDirectory(uint32_t level) const {
        return perDirectory_[std::min(level, levels - 1)].load(std::memory_order_relaxed);
    }

private:
    struct Level {
        int64_t listing = 0;     // handed to workers
        int64_t paused = 0;      // stopped before their end
        int64_t partial = 0;     // entries those have listed
        int64_t listed = 0;      // entries of the finished ones
        int64_t directories = 0; // found by them
        int64_t found = 0;       // directories found at this level
        int64_t whole = 0;       // finished ones
    };
    Level& at(uint32_t level) { return levels_[std::min(level, levels - 1)]; }

    std::array<Level, levels> levels_{};
    std::array<std::atomic<int64_t>, levels> perDirectory_{};
    std::array<int64_t, levels> subtree_{};
    std::atomic<int64_t> rests_ = 0;
    bool mayPassBudget_ = true;
    std::atomic<bool> unknown_ = true;
};

} // namespace zuz
