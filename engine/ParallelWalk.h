#pragma once

#include "engine/CacheCleaner.h"
#include "engine/HomeChain.h"
#include "engine/ListingEstimate.h"
#include "engine/OrderedQueue.h"
#include "platform/DirectoryReader.h"
#include "platform/UniqueFd.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace zuz {

// The same walk on a small pool of threads, with the same results. Workers list directories in
// any order; what each listing found is kept per directory, in listing order, and one merger per
// target replays those findings depth first with the budget rules of the depth-first walk
// (Scanner.cpp). So the candidates, their order and the limited flag are those of the depth-first
// walk, whatever the timing.
//
// Workers take pending directories smallest depth-first position first, so the work stays just
// ahead of the merger; a target that has listed, or is listing, well past its budget only gets the
// directory its merger waits for. A worker handles its directories in rounds: it opens them all,
// proves their chains together, checking each level they share once, then lists them; so every
// directory's chain is still proven between its open and its listing. A directory's descriptor
// stays open while anything below it waits to be listed, and new directories wait while too many
// are open, so the number of open descriptors is bounded whatever the tree's width.
class CacheCleaner::ParallelWalk {
public:
    ParallelWalk(const CacheCleaner& cleaner, std::span<const CacheTarget> targets,
                 const platform::Owner& owner)
        : cleaner_(cleaner), owner_(owner), budget_(cleaner.options_.entryBudget),
          totalsOnly_(cleaner.options_.totalsOnly) {
        for (CacheTarget target : targets)
            targets_.push_back(std::make_unique<Target>(target, budget_));
    }

    std::vector<ScanResult> run();

private:
    // An open directory, proven when it was opened; shared by everything listed below it.
    struct Directory {
        std::shared_ptr<const Directory> parent;
        platform::UniqueFd fd;
        std::string name; // inside the parent; empty for the home directory
        FileIdentity identity;
        uint32_t depth = 0;     // levels above it: 0 for the home directory
        bool belowRoot = false; // below the target's root: its name is in the recorded components
        std::atomic<int>* open;

        Directory(std::shared_ptr<const Directory> above, platform::UniqueFd opened,
                  std::string_view called, FileIdentity identity, bool belowRoot,
                  std::atomic<int>& counter)
            : parent(std::move(above)), fd(std::move(opened)), name(called), identity(identity),
              depth(parent ? parent->depth + 1 : 0), belowRoot(belowRoot), open(&counter) {
            open->fetch_add(1, std::memory_order_relaxed);
        }
        Directory(const Directory&) = delete;
        Directory& operator=(const Directory&) = delete;
        ~Directory() { open->fetch_sub(1, std::memory_order_relaxed); }
    };

    // Where a directory lies: its components relative to the root, and the identities from home
    // down to it. Rebuilt for each directory listed, in buffers that each worker keeps.
    struct Chain {
        std::vector<std::string> path;
        std::vector<FileIdentity> parents;

        void describe(const Directory& directory) {
            parents.resize(directory.depth + 1);
            size_t components = 0;
            for (const Directory* level = &directory; level; level = level->parent.get()) {
                parents[level->depth] = level->identity;
                components += level->belowRoot;
            }
            path.resize(components);
            for (const Directory* level = &directory; level && components > 0;
                 level = level->parent.get()) {
                if (level->belowRoot)
                    path[--components].assign(level->name);
            }
        }
    };

    // One listed entry the merger must look at: a candidate or a directory, after `skipped`
    // entries that cost budget and gave nothing.
    struct Step {
        uint32_t skipped = 0;
        uint32_t index = 0; // into `candidates` (or `sizes`) or `children`
        bool child = false;
    };

    // What became of one directory entry that the walk would enter. Written by the one worker
    // that handles it, read by the merger once `resolved` is set under the lock.
    struct Node {
        bool resolved = false;
        bool failed = false;       // the chain or the listing could not be opened: limited
        bool listingError = false; // the listing broke off after `steps`: limited
        std::optional<CacheCandidate> asFile; // it turned out to be a file on a second look
        std::vector<Step> steps;
        uint32_t trailingSkipped = 0; // after a pause: carried into the rest of the listing
        int64_t listed = 0;
        std::vector<CacheCandidate> candidates;
        std::vector<uint64_t> sizes; // instead of `candidates` for a scan that counts alone
        std::vector<std::unique_ptr<Node>> children;
        uint32_t level = 0;      // below the root
        int64_t entriesTold = 0; // to the target's estimate while paused
        uint32_t childrenTold = 0;
        ListingEstimate::Told told = ListingEstimate::Told::nothing;
        // A listing paused before its end, to go on where it stopped once the merger needs it.
        bool paused = false;
        std::optional<platform::DirectoryReader> pausedReader;
        std::shared_ptr<const Directory> pausedIn;
        std::vector<uint32_t> pausedKey;
    };

    struct Target;

    // A directory to open and list.
    struct Task {
        Target* target = nullptr;
        Node* node = nullptr;
        std::vector<uint32_t> key; // entry positions from the root down: depth-first order
        std::shared_ptr<const Directory> parent;
        // The root, opened before the walk, or a directory opened by a round that it left
        // unlisted.
        std::shared_ptr<const Directory> opened;
        // Its chain was proven after `opened` was opened, by the round that left it unlisted.
        bool proven = false;
        std::string name;
        bool listedAsDirectory = false; // the listing said directory; else examined by status
        bool fileAllowed = false;
        bool taken = false; // from the queue, and counted in the target's `inFlight`
        FileIdentity seen;
        // Set when taken. The merger waits for this very listing, with its budget known: what
        // it lists up to `limit` (its node's count) before its first subdirectory is replayed.
        bool awaited = false;
        int64_t limit = 0;
        int64_t listedBefore = 0;                        // by the node's earlier, paused part
        std::optional<platform::DirectoryReader> reader; // where that part stopped
    };

    // What a round's proof works in, kept by each worker from round to round.
    struct Proof {
        struct Level {
            const Directory* directory;
            const HomeVolume* volume;
        };
        std::vector<Level> levels;
        std::vector<ChainLevel> chain;
        std::vector<char> marks;
        std::vector<const Directory*> changed;
    };

    struct Frame {
        Node* node;
        size_t step = 0;
        bool entered = false;
    };

    struct Target {
        Target(CacheTarget which, int64_t budget)
            : target(which), remaining(budget), allowance(budget + pastBudgetRoom) {}
        const CacheTarget target;
        platform::Timestamp cutoff;
        HomeVolume volume;
        std::unique_ptr<Node> root;
        OrderedQueue<Task> pending; // smallest key first: depth-first order
        int64_t listed = 0;
        int64_t handled = 0;  // tasks done, listed or not
        int64_t inFlight = 0; // tasks taken from `pending` and not yet done
        bool done = false;
        // The merger.
        std::vector<Frame> stack;
        int64_t remaining;
        // How far along the depth-first order, by the estimate, workers may list ahead of the
        // merger.
        const int64_t allowance;
        ListingEstimate estimate;
        // Listings begun and not finished at levels that may find directories, with their keys:
        // what they find comes before anything pending after them.
        std::vector<std::pair<std::vector<uint32_t>, const Node*>> opening;
        bool incomplete = false;
        bool rootFound = false;
        std::vector<CacheCandidate> candidates;
        int64_t countedFiles = 0;
        uint64_t countedBytes = 0;
        // Entries listed or about to be, by every worker, and entries the merger has replayed:
        // the difference bounds what is listed past the cut.
        std::atomic<int64_t> reserved = 0;
        std::atomic<int64_t> replayed = 0;
        std::atomic<bool> stopped = false;
        // The node the merger waits for before it has seen any of it, and its budget then.
        std::atomic<const Node*> waitingFor = nullptr;
        std::atomic<int64_t> waitingRemaining = 0;

        Node* awaited() const { return stack.empty() ? nullptr : stack.back().node; }

        // Up to `wanted` entries to list. Those of the awaited listing (before its first
        // subdirectory) will all be replayed; any other entry only while the target's entries
        // listed and not replayed stay within `listedAheadLimit`. Once the cut comes, every
        // entry beyond it was listed under that rule or not at all: at most that many. Nor once
        // what is listed, the rests of the unfinished listings and what the `found` directories
        // of this one will add reach past `allowance`: what a worker lists ahead then most likely
        // lies past the cut, and waits for the merger to come to it.
        int64_t reserve(int64_t wanted, bool awaitedListing, int64_t found = 0) {
            if (awaitedListing) {
                reserved.fetch_add(wanted, std::memory_order_relaxed);
                return wanted;
            }
            int64_t current = reserved.load(std::memory_order_relaxed);
            for (;;) {
                // An older count of replayed entries is smaller: it only grants less.
                const int64_t room =
                    aheadLimit() - (current - replayed.load(std::memory_order_relaxed));
                const int64_t granted = std::min(wanted, room);
                if (granted <= 0 || stopped.load(std::memory_order_relaxed) ||
                    current + estimate.rests() + found > allowance)
                    return 0;
                if (reserved.compare_exchange_weak(current, current + granted,
                                                   std::memory_order_relaxed))
                    return granted;
            }
        }
        // While some level of the tree is not known, the walk cannot tell how far ahead it lists.
        int64_t aheadLimit() const {
            return estimate.unknown() ? listedAheadWhileUnknown : listedAheadLimit;
        }
        void release(int64_t unused) { reserved.fetch_sub(unused, std::memory_order_relaxed); }
        bool mayListAhead() const {
            return reserved.load(std::memory_order_relaxed) -
                           replayed.load(std::memory_order_relaxed) <
                       aheadLimit() &&
                   reserved.load(std::memory_order_relaxed) + estimate.rests() <= allowance;
        }

        // What it has listed, and what the directories being listed will add at the size seen so
        // far.
        int64_t listing() const {
            return handled == 0 ? listed : listed + inFlight * listed / handled;
        }

        // How many of its directories list about `entries` entries, at the size seen so far:
        // large directories go out one at a time, so that the listing stays close to the
        // depth-first order that the merger replays.
        size_t directoriesListing(int64_t entries, size_t most) const {
            if (listed == 0)
                return most;
            return static_cast<size_t>(
                std::clamp<int64_t>(entries * handled / listed, 1, static_cast<int64_t>(most)));
        }
    };

    // Listing ahead of the merger by more than this only wastes work and memory.
    static constexpr int64_t listingAhead = 512;
    // Entries a target may have listed and not yet replayed, outside the listing its merger
    // waits for. What lies past the cut was listed under this rule, plus what each awaited
    // listing on the merger's path, at most `deepestPath` of them, lists past its first
    // subdirectory: 4,000 + 6 × 64 at most. A tighter rule leaves workers waiting for the
    // merger one directory at a time: at 1,000 the pool was slower than one thread on trees of
    // small directories, where the merger trails the workers most.
    static constexpr int64_t listedAheadLimit = 4000;
    // How far past the budget the estimated whole may reach while workers list ahead. Tighter,
    // a tree the size of the budget would often be listed by the merger's listing alone near
    // its end.
    static constexpr int64_t pastBudgetRoom = 500;
    // At the start of a walk, until a directory of every level found has been listed, nothing
    // tells how far ahead a listing is: workers then stay closer to the merger.
    static constexpr int64_t listedAheadWhileUnknown = 1000;
    // An awaited listing goes on this far past its first subdirectory before it waits like any
    // other: a directory of directories then does not stop at each one.
    static constexpr int64_t pastSubdirectoryGrace = 64;
    // Levels a walk enters: the root and at most four below it, and the files' directory.
    static constexpr int64_t deepestPath = 6;
    static_assert(listedAheadLimit + deepestPath * pastSubdirectoryGrace <= mostListedPastBudget);
    // Entries reserved at a time.
    static constexpr int64_t reservedAtOnce = 16;
    // New directories wait while this many are open or about to be. Reading from the disk, the
    // listings under way and paused hold theirs longer, and a cold walk of eight caches waited
    // for descriptors: it may then hold up to twice as many, as far as the process's own limit
    // leaves room.
    static constexpr int openLimit = 256;
    static constexpr int openLimitReadingDisk = 512;
    // Directories a worker takes at most at once: `batchedAtOnce` shared among the workers, and
    // never fewer than `batchEach`. A round proves the chains of all it opens together, so with
    // fewer workers each takes more (32 each on 2 CPUs); with many, larger batches would hold
    // so many directories open that the others wait for descriptors.
    static constexpr size_t batchEach = 8;
    static constexpr size_t batchedAtOnce = 64;
    static constexpr size_t largestRound = 32;
    static constexpr int64_t roundEntries = 64;

    // Opens home and the target's root as the depth-first walk does; the root becomes the
    // first task.
    void start(Target& target);

    std::shared_ptr<const Directory> openRoot(Target& target);

    static std::optional<std::pair<platform::UniqueFd, FileIdentity>>
    openChild(const HomeVolume& volume, const Directory& parent, std::string_view name,
              unsigned flags = chainDefault);

    // The depth-first walk's proof (proveChain), for every directory of a round at once: each
    // level is checked once however many of the round share it, top down, after every directory
    // of the round was opened and before any is listed; so each directory's chain is proven
    // between its open and its listing, as in the walk. The parent of each directory is the
    // deepest level proved: its own open proved the directory itself. Clears the directories
    // whose chain changed, marking their nodes failed. A directory a round proved and left
    // unlisted was proven after its open already, and is not proven again.
    void proveChains(std::span<Task> tasks, std::span<std::shared_ptr<const Directory>> directories,
                     Proof& proof) const;

    // Opens the task's directory as the depth-first walk would enter it. Gives nothing, with the
    // node settled, where that walk skips the entry silently, finds a file there, or cannot
    // enter it.
    std::shared_ptr<const Directory> open(Task& task) const;

    void list(Task& task, const std::shared_ptr<const Directory>& directory,
              std::vector<Task>& found, Chain& chain) const;

    // Past a subdirectory the merger replays that subtree first: the rest of the listing is
    // ahead of it like any other, after a few entries of grace.
    static void pastSubdirectory(bool awaited, int64_t& grace);
    // Entries the subdirectories this listing has found so far will add.
    static int64_t foundEntries(const Target& target, const Node& node, size_t before);
    static void waitLikeAnyOther(Target& target, bool& awaited, int64_t& granted);

    Task& addChild(const Task& task, const std::shared_ptr<const Directory>& directory, Node& node,
                   uint32_t& skipped, uint32_t position, const std::string& name,
                   std::vector<Task>& found) const;

    // The pool. Everything below is guarded by `mutex_`, apart from what a worker does with the
    // tasks it has taken.
    void work();
    // More workers, up to `growTo_`, and more open directories, once one of them has read from
    // the disk; under the lock.
    void grow();
    std::optional<uint64_t> blocksRead() const;

    bool throttled(const Target& target) const;

    // Whether the directory at `key` lies too far ahead of the merger to be listed now: a
    // shallower listing begun and not finished comes before it in depth-first order (what that
    // finds comes first), or what is listed and what the unfinished listings before it will add,
    // with everything below them, reach past the allowance.
    static bool tooFarAhead(const Target& target, const std::vector<uint32_t>& key);

    // Whether the target's next task may be handed out. The one its merger waits for always
    // may: without it nothing moves on.
    bool mayTake(const Target& target) const;

    size_t takeable() const;

    // A few tasks at a time, so that the lock is taken once for many directories. Gives the
    // number taken.
    size_t take(std::vector<Task>& batch);

    // The tasks of the batch are done, `taken` of them from the queue; those found go to it.
    void publish(std::vector<Task>& batch, size_t taken, std::vector<Task>& found);

    // What the node's listing found and listed, told to its target's estimate.
    static void tell(Target& target, Node& node);

    // The merger: replays the listings depth first, as far as they reach, spending the budget
    // exactly as the depth-first walk does.
    void advance(Target& target);

    // The paused listing of the awaited node goes on, first in the queue.
    void resume(Target& target, Node& node);

    void finish(Target& target);

    const CacheCleaner& cleaner_;
    const platform::Owner owner_;
    const int64_t budget_;
    const bool totalsOnly_;
    std::vector<std::unique_ptr<Target>> targets_;
    mutable std::atomic<int> open_ = 0; // directories held open
    std::mutex mutex_;
    std::condition_variable wake_;
    size_t finished_ = 0;
    size_t pendingCount_ = 0;
    int inFlight_ = 0;
    std::atomic<size_t> idle_ = 0; // written under the lock, read without it as a hint
    size_t workers_ = 1;
    size_t next_ = 0;
    // Workers started while the walk reads from the disk, joined by run().
    size_t growTo_ = 1;
    bool mayGrow_ = false; // set before any worker starts
    std::atomic<bool> grown_ = false;
    int openLimit_ = openLimit;
    std::vector<std::thread> grownWorkers_;
    // Nodes the merger has replayed, freed by a worker once it has let go of the lock: freeing
    // a node's buffers, allocated by other threads, is slow enough to hold the others up.
    std::vector<std::unique_ptr<Node>> replayed_;
};

} // namespace zuz
