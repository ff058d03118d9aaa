#include "engine/CacheCleaner.h"
#include "engine/HomeChain.h"
#include "platform/DirectoryReader.h"
#include "platform/System.h"
#include "platform/UniqueFd.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <span>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace zuz {
namespace {

using platform::FileStatus;
using platform::UniqueFd;

CacheCandidate candidateFor(const FileStatus& status, std::vector<std::string> components,
                            ParentChain parents) {
    CacheCandidate candidate;
    candidate.components = std::move(components);
    candidate.parents = std::move(parents);
    candidate.stamp.identity = identityOf(status);
    candidate.stamp.size = status.size;
    candidate.stamp.modifiedSeconds = status.modified.seconds;
    candidate.stamp.modifiedNanos = status.modified.nanos;
    candidate.stamp.changedSeconds = status.changed.seconds;
    candidate.stamp.changedNanos = status.changed.nanos;
    candidate.bytes = static_cast<uint64_t>(status.blocks) * 512;
    return candidate;
}

} // namespace

// One scan of one target, depth first on the calling thread. Keeps a descriptor for every directory
// from the home directory down to the one being listed, each proven when it was opened. Re-proving
// a chain then needs only a no-follow status of the home path and of each name inside its held
// parent, compared with the recorded identities: the same proof as opening the whole chain again
// from the home directory, with far fewer system calls.
class CacheCleaner::Walk {
public:
    Walk(const CacheCleaner& cleaner, CacheTarget target, const platform::Owner& owner)
        : cleaner_(cleaner), target_(target), owner_(owner),
          remaining_(cleaner.options_.entryBudget), cutoff_(cleaner.cutoff()) {}

    ScanResult run() {
        if (!openRoot())
            return ScanResult{target_, {}, false, false, 0};
        visitTop();
        const bool limited = incomplete_ || remaining_ == 0;
        return ScanResult{target_,
                          std::move(candidates_),
                          limited,
                          false,
                          cleaner_.options_.entryBudget - remaining_,
                          true};
    }

private:
    struct Level {
        UniqueFd fd;
        std::string name; // inside the parent level; empty for the home directory
    };

    // The home directory and the target's root, opened one level at a time.
    bool openRoot() {
        if (!cleaner_.mayScan())
            return false;
        auto home = openHome(cleaner_.home_, owner_, volume_);
        if (!home)
            return false;
        parents_.push_back(home->second);
        levels_.push_back({std::move(home->first), {}});
        const auto root = target_.root(cleaner_.home_);
        if (!root)
            return false;
        for (const std::string& component : *root) {
            auto opened = openChild(component, chainRootComponent);
            if (!opened)
                return false;
            push(std::move(opened->first), component, opened->second);
        }
        return true;
    }

    // Opens `name` inside the deepest held directory and checks what was opened.
    std::optional<std::pair<UniqueFd, FileIdentity>>
    openChild(std::string_view name, unsigned flags = chainDefault) const {
        return openTrustedChild(levels_.back().fd.get(), name, volume_, flags);
    }

    void push(UniqueFd fd, std::string_view name, FileIdentity identity) {
        levels_.push_back({std::move(fd), std::string(name)});
        parents_.push_back(identity);
    }

    void pop() {
        levels_.pop_back();
        parents_.pop_back();
    }

    // Every level above the deepest one still is what was recorded: the home path names the held
    // home directory, and each recorded name inside a held directory names the next held one.
    // The deepest level was proven by its own open a moment ago.
    bool ancestorsUnchanged() {
        proof_.resize(levels_.size());
        for (size_t i = 0; i < levels_.size(); ++i)
            proof_[i] = {levels_[i].fd.get(), levels_[i].name.c_str(), parents_[i],
                         static_cast<int32_t>(i) - 1};
        return proveChain(volume_, cleaner_.home_, proof_, chainLastOpened);
    }

    // Enters the directory `name` of the deepest level, which was examined as `seen`. `name` is
    // not used once the child is being listed.
    void descend(std::string_view name, const FileIdentity& seen) {
        if (remaining_ <= 0)
            return;
        auto opened = openChild(name);
        if (!opened || opened->second != seen) {
            // Gone, replaced or no longer ours since its parent was listed.
            incomplete_ = true;
            return;
        }
        enter(std::move(opened->first), name, opened->second);
    }

    // Enters `name` of the deepest level, which the listing reports as a directory, by opening
    // it at once: the open refuses a link or a non-directory, and the status of what it opened
    // decides as the entry's own status would, which spares one status call per directory. One
    // that is not ours, that others may write, or that lies on another device or mount is skipped
    // silently. Gives false, having done
    // nothing, when it cannot be opened; the caller then examines the entry by name like any
    // other, so an unreadable directory still makes the result limited.
    bool enterListed(const std::string& name) {
        if (remaining_ <= 0)
            return true;
        UniqueFd fd(::openat(levels_.back().fd.get(), name.c_str(), directoryOpenFlags));
        const auto status = fd ? platform::statusOf(fd.get()) : std::nullopt;
        if (!status)
            return false;
        if (volume_.trusts(*status))
            enter(std::move(fd), name, identityOf(*status));
        return true;
    }

    void enter(UniqueFd fd, std::string_view name, FileIdentity identity) {
        push(std::move(fd), name, identity);
        visitTop();
        pop();
    }

    // Lists the deepest level, depth first in listing order.
    void visitTop() {
        if (remaining_ <= 0)
            return;
        if (!ancestorsUnchanged()) {
            incomplete_ = true;
            return;
        }
        auto reader = platform::DirectoryReader::open(levels_.back().fd.get());
        if (!reader) {
            incomplete_ = true;
            return;
        }
        const int dirFd = levels_.back().fd.get();
        ParentChain parents; // made with the first candidate, shared by the others
        // The entry's components: this directory's path plus one slot reused for each name.
        path_.emplace_back();
        std::string_view entry;
        for (;;) {
            const auto status = reader->next(entry);
            if (status == platform::DirectoryReader::Status::end)
                break;
            if (status == platform::DirectoryReader::Status::error) {
                incomplete_ = true;
                break;
            }
            if (remaining_ <= 0)
                break;
            --remaining_; // every listed entry costs one unit, hidden and rejected ones too
            if (!isUsableComponent(entry))
                continue;
            path_.back().assign(entry);
            const bool directoryAllowed = target_.allowsDirectory(path_);
            const bool fileAllowed = target_.allowsFile(path_);
            if (!directoryAllowed && !fileAllowed)
                continue;
            if (directoryAllowed && reader->type() == platform::DirectoryReader::Type::directory &&
                enterListed(path_.back()))
                continue;
            const auto found = platform::statusAt(dirFd, path_.back().c_str());
            if (!found || !volume_.holds(*found))
                continue;
            if (directoryAllowed && found->isDirectory()) {
                if (!volume_.trusts(*found))
                    continue;
                // The slot keeps the child's name while the child is walked.
                descend(path_.back(), identityOf(*found));
            } else if (fileAllowed && volume_.offers(*found, cutoff_)) {
                if (parents.empty())
                    parents = parents_;
                candidates_.push_back(zuz::candidateFor(*found, path_, parents));
            }
        }
        path_.pop_back();
    }

    const CacheCleaner& cleaner_;
    const CacheTarget target_;
    const platform::Owner owner_;
    int64_t remaining_;
    bool incomplete_ = false;
    const platform::Timestamp cutoff_;
    HomeVolume volume_;
    std::vector<Level> levels_;         // home, the root's components, then the walked path
    std::vector<FileIdentity> parents_; // identities of `levels_`, in the same order
    std::vector<std::string> path_;     // components relative to the root
    std::vector<CacheCandidate> candidates_;
    std::vector<ChainLevel> proof_; // reused for every proof
};

// The same walk on a small pool of threads, with the same results. Workers list directories in
// any order; what each listing found is kept per directory, in listing order, and one merger per
// target replays those findings depth first with the budget rules of the walk above. So the
// candidates, their order and the limited flag are those of the depth-first walk, whatever the
// timing.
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
        : cleaner_(cleaner), owner_(owner), budget_(cleaner.options_.entryBudget) {
        for (CacheTarget target : targets)
            targets_.push_back(std::make_unique<Target>(target, budget_));
    }

    std::vector<ScanResult> run() {
        for (auto& target : targets_)
            start(*target);
        const unsigned wanted = cleaner_.options_.workers ? cleaner_.options_.workers
                                                          : platform::directoryListingThreads();
        std::vector<std::thread> helpers;
        if (finished_ < targets_.size()) {
            workers_ = wanted;
            for (unsigned i = 1; i < wanted; ++i) {
                try {
                    helpers.emplace_back([this] { work(); });
                } catch (const std::system_error&) {
                    // Fewer threads, same results.
                    const std::lock_guard lock(mutex_);
                    workers_ = helpers.size() + 1;
                    break;
                }
            }
        }
        work();
        for (std::thread& helper : helpers)
            helper.join();
        std::vector<ScanResult> results;
        for (auto& target : targets_) {
            const bool limited = target->incomplete || target->remaining == 0;
            results.push_back(ScanResult{target->target, std::move(target->candidates), limited,
                                         false, target->listed, target->rootFound});
        }
        return results;
    }

private:
    // An open directory, proven when it was opened; shared by everything listed below it.
    struct Directory {
        std::shared_ptr<const Directory> parent;
        UniqueFd fd;
        std::string name; // inside the parent; empty for the home directory
        FileIdentity identity;
        uint32_t depth = 0;     // levels above it: 0 for the home directory
        bool belowRoot = false; // below the target's root: its name is in the recorded components
        std::atomic<int>* open;

        Directory(std::shared_ptr<const Directory> above, UniqueFd opened, std::string_view called,
                  FileIdentity identity, bool belowRoot, std::atomic<int>& counter)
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
        uint32_t index = 0; // into `candidates` or `children`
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
        std::vector<std::unique_ptr<Node>> children;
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

    struct LaterFirst {
        bool operator()(const Task& a, const Task& b) const { return a.key > b.key; }
    };

    struct Frame {
        Node* node;
        size_t step = 0;
        bool entered = false;
    };

    struct Target {
        Target(CacheTarget which, int64_t budget) : target(which), remaining(budget) {}
        const CacheTarget target;
        platform::Timestamp cutoff;
        HomeVolume volume;
        std::unique_ptr<Node> root;
        std::vector<Task> pending; // a heap, smallest key on top
        int64_t listed = 0;
        int64_t handled = 0;  // tasks done, listed or not
        int64_t inFlight = 0; // tasks taken from `pending` and not yet done
        bool done = false;
        // The merger.
        std::vector<Frame> stack;
        int64_t remaining;
        bool incomplete = false;
        bool rootFound = false;
        std::vector<CacheCandidate> candidates;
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
        // entry beyond it was listed under that rule or not at all: at most that many.
        int64_t reserve(int64_t wanted, bool awaitedListing) {
            if (awaitedListing) {
                reserved.fetch_add(wanted, std::memory_order_relaxed);
                return wanted;
            }
            int64_t current = reserved.load(std::memory_order_relaxed);
            for (;;) {
                // An older count of replayed entries is smaller: it only grants less.
                const int64_t room =
                    listedAheadLimit - (current - replayed.load(std::memory_order_relaxed));
                const int64_t granted = std::min(wanted, room);
                if (granted <= 0 || stopped.load(std::memory_order_relaxed))
                    return 0;
                if (reserved.compare_exchange_weak(current, current + granted,
                                                   std::memory_order_relaxed))
                    return granted;
            }
        }
        void release(int64_t unused) { reserved.fetch_sub(unused, std::memory_order_relaxed); }
        bool mayListAhead() const {
            return reserved.load(std::memory_order_relaxed) -
                       replayed.load(std::memory_order_relaxed) <
                   listedAheadLimit;
        }

        // What it has listed, and what the directories being listed will add at the size seen so
        // far.
        int64_t listing() const {
            return handled == 0 ? listed : listed + inFlight * listed / handled;
        }

        // How many of its directories list about `entries` entries, at the size seen so far:
        // large directories go out one at a time, so that the listing stays close to the
        // depth-first order that the merger replays.
        size_t directoriesListing(int64_t entries) const {
            if (listed == 0)
                return largestBatch;
            return static_cast<size_t>(
                std::clamp<int64_t>(entries * handled / listed, 1, largestBatch));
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
    // An awaited listing goes on this far past its first subdirectory before it waits like any
    // other: a directory of directories then does not stop at each one.
    static constexpr int64_t pastSubdirectoryGrace = 64;
    // Levels a walk enters: the root and at most four below it, and the files' directory.
    static constexpr int64_t deepestPath = 6;
    static_assert(listedAheadLimit + deepestPath * pastSubdirectoryGrace <= mostListedPastBudget);
    // Entries reserved at a time.
    static constexpr int64_t reservedAtOnce = 16;
    // New directories wait while this many are open or about to be.
    static constexpr int openLimit = 256;
    static constexpr size_t largestBatch = 8;
    static constexpr size_t largestRound = 32;
    static constexpr int64_t roundEntries = 64;

    // Opens home and the target's root as the depth-first walk does; the root becomes the
    // first task.
    void start(Target& target) {
        target.cutoff = cleaner_.cutoff();
        std::shared_ptr<const Directory> root = openRoot(target);
        if (!root) {
            target.done = true;
            ++finished_;
            return;
        }
        target.rootFound = true;
        target.root = std::make_unique<Node>();
        target.stack.push_back({target.root.get()});
        Task task;
        task.target = &target;
        task.node = target.root.get();
        task.opened = std::move(root);
        target.pending.push_back(std::move(task));
        ++pendingCount_;
    }

    std::shared_ptr<const Directory> openRoot(Target& target) {
        if (!cleaner_.mayScan())
            return nullptr;
        auto home = openHome(cleaner_.home_, owner_, target.volume);
        if (!home)
            return nullptr;
        auto current = std::make_shared<const Directory>(nullptr, std::move(home->first), "",
                                                         home->second, false, open_);
        const auto root = target.target.root(cleaner_.home_);
        if (!root)
            return nullptr;
        for (const std::string& component : *root) {
            auto opened = openChild(target.volume, *current, component, chainRootComponent);
            if (!opened)
                return nullptr;
            current =
                std::make_shared<const Directory>(std::move(current), std::move(opened->first),
                                                  component, opened->second, false, open_);
        }
        return current;
    }

    static std::optional<std::pair<UniqueFd, FileIdentity>>
    openChild(const HomeVolume& volume, const Directory& parent, std::string_view name,
              unsigned flags = chainDefault) {
        return openTrustedChild(parent.fd.get(), name, volume, flags);
    }

    // The depth-first walk's proof (proveChain), for every directory of a round at once: each
    // level is checked once however many of the round share it, top down, after every directory
    // of the round was opened and before any is listed; so each directory's chain is proven
    // between its open and its listing, as in the walk. The parent of each directory is the
    // deepest level proved: its own open proved the directory itself. Clears the directories
    // whose chain changed, marking their nodes failed.
    void proveChains(std::span<Task> tasks,
                     std::span<std::shared_ptr<const Directory>> directories) const {
        struct Level {
            const Directory* directory;
            const HomeVolume* volume;
            bool operator<(const Level& other) const {
                if (volume != other.volume)
                    return volume < other.volume;
                return directory->depth != other.directory->depth
                           ? directory->depth < other.directory->depth
                           : directory < other.directory;
            }
        };
        std::vector<Level> levels;
        for (size_t i = 0; i < tasks.size(); ++i) {
            if (!directories[i])
                continue;
            for (const Directory* level = directories[i]->parent.get(); level;
                 level = level->parent.get())
                levels.push_back({level, &tasks[i].target->volume});
        }
        std::sort(levels.begin(), levels.end());
        levels.erase(
            std::unique(levels.begin(), levels.end(),
                        [](const Level& a, const Level& b) { return a.directory == b.directory; }),
            levels.end());
        // One proof per target's chains (the levels of one volume), parents first.
        std::vector<const Directory*> changed;
        std::vector<ChainLevel> chain;
        std::vector<char> marks;
        for (size_t first = 0; first < levels.size();) {
            size_t end = first;
            while (end < levels.size() && levels[end].volume == levels[first].volume)
                ++end;
            const std::span group = std::span(levels).subspan(first, end - first);
            chain.clear();
            for (const Level& level : group) {
                const Directory& directory = *level.directory;
                int32_t parent = -1;
                if (directory.parent) {
                    const Level key{directory.parent.get(), level.volume};
                    parent = static_cast<int32_t>(
                        std::lower_bound(group.begin(), group.end(), key) - group.begin());
                }
                chain.push_back(
                    {directory.fd.get(), directory.name.c_str(), directory.identity, parent});
            }
            if (!proveChain(*levels[first].volume, cleaner_.home_, chain, chainEveryLevel,
                            &marks)) {
                for (size_t i = 0; i < group.size(); ++i)
                    if (marks[i])
                        changed.push_back(group[i].directory);
            }
            first = end;
        }
        if (changed.empty())
            return;
        for (size_t i = 0; i < tasks.size(); ++i) {
            if (directories[i] && std::find(changed.begin(), changed.end(),
                                            directories[i]->parent.get()) != changed.end()) {
                tasks[i].node->failed = true;
                directories[i].reset();
            }
        }
    }

    // Opens the task's directory as the depth-first walk would enter it. Gives nothing, with the
    // node settled, where that walk skips the entry silently, finds a file there, or cannot
    // enter it.
    std::shared_ptr<const Directory> open(Task& task) const {
        if (task.opened)
            return std::move(task.opened);
        Target& target = *task.target;
        Node& node = *task.node;
        const Directory& parent = *task.parent;
        if (task.listedAsDirectory) {
            UniqueFd fd(::openat(parent.fd.get(), task.name.c_str(), directoryOpenFlags));
            const auto status = fd ? platform::statusOf(fd.get()) : std::nullopt;
            if (status) {
                if (!target.volume.trusts(*status))
                    return nullptr;
                return std::make_shared<const Directory>(task.parent, std::move(fd), task.name,
                                                         identityOf(*status), true, open_);
            }
            // Examined by name like any other entry.
            const auto examined = platform::statusAt(parent.fd.get(), task.name.c_str());
            if (!examined || !target.volume.holds(*examined))
                return nullptr;
            if (!examined->isDirectory()) {
                if (task.fileAllowed && target.volume.offers(*examined, target.cutoff)) {
                    Chain chain;
                    chain.describe(parent);
                    chain.path.push_back(task.name);
                    node.asFile =
                        candidateFor(*examined, std::move(chain.path), std::move(chain.parents));
                }
                return nullptr;
            }
            if (!target.volume.trusts(*examined))
                return nullptr;
            task.seen = identityOf(*examined);
        }
        auto opened = openChild(target.volume, parent, task.name);
        if (!opened || opened->second != task.seen) {
            // Gone, replaced or no longer ours since its parent was listed.
            node.failed = true;
            return nullptr;
        }
        return std::make_shared<const Directory>(task.parent, std::move(opened->first), task.name,
                                                 opened->second, true, open_);
    }

    void list(Task& task, const std::shared_ptr<const Directory>& directory,
              std::vector<Task>& found, Chain& chain) const {
        Target& target = *task.target;
        Node& node = *task.node;
        std::optional<platform::DirectoryReader> reader = std::move(task.reader);
        if (!reader)
            reader = platform::DirectoryReader::open(directory->fd.get());
        if (!reader) {
            node.failed = true;
            return;
        }
        const int dirFd = directory->fd.get();
        chain.describe(*directory);
        ParentChain parents; // made with the first candidate, shared by the others
        std::vector<std::string>& path = chain.path;
        path.emplace_back();
        uint32_t skipped = node.trailingSkipped;
        bool awaited = task.awaited;
        int64_t granted = 0;
        int64_t grace = -1; // entries the awaited listing may still list past a subdirectory
        std::string_view entry;
        for (;;) {
            if (granted == 0) {
                granted = target.reserve(reservedAtOnce, awaited);
                // The merger may have come to this very listing meanwhile: it then goes on as
                // the awaited one, with what is left of the budget.
                // Not past a subdirectory of its own, whose subtree the merger replays first.
                if (granted == 0 && !task.awaited && node.children.empty() &&
                    target.waitingFor.load(std::memory_order_acquire) == &node) {
                    awaited = true;
                    task.limit =
                        std::min(budget_, target.waitingRemaining.load(std::memory_order_relaxed));
                    granted = target.reserve(reservedAtOnce, awaited);
                }
                if (granted == 0) {
                    // Far enough ahead: the rest waits until the merger reaches it.
                    node.trailingSkipped = skipped;
                    node.paused = true;
                    node.pausedReader = std::move(reader);
                    node.pausedIn = directory;
                    node.pausedKey = std::move(task.key);
                    return;
                }
            }
            const auto status = reader->next(entry);
            if (status == platform::DirectoryReader::Status::end)
                break;
            if (status == platform::DirectoryReader::Status::error) {
                node.listingError = true;
                break;
            }
            // No single directory can use more than the whole budget, and the awaited one no
            // more than what is left of it.
            if (node.listed >= task.limit)
                break;
            --granted;
            if (grace > 0 && --grace == 0)
                waitLikeAnyOther(target, awaited, granted);
            const auto position = static_cast<uint32_t>(node.listed++);
            ++skipped;
            if (!isUsableComponent(entry))
                continue;
            path.back().assign(entry);
            const bool directoryAllowed = target.target.allowsDirectory(path);
            const bool fileAllowed = target.target.allowsFile(path);
            if (!directoryAllowed && !fileAllowed)
                continue;
            if (directoryAllowed && reader->type() == platform::DirectoryReader::Type::directory) {
                Task& child =
                    addChild(task, directory, node, skipped, position, path.back(), found);
                child.listedAsDirectory = true;
                child.fileAllowed = fileAllowed;
                pastSubdirectory(awaited, grace);
                continue;
            }
            const auto examined = platform::statusAt(dirFd, path.back().c_str());
            if (!examined || !target.volume.holds(*examined))
                continue;
            if (directoryAllowed && examined->isDirectory()) {
                if (!target.volume.trusts(*examined))
                    continue;
                addChild(task, directory, node, skipped, position, path.back(), found).seen =
                    identityOf(*examined);
                pastSubdirectory(awaited, grace);
            } else if (fileAllowed && target.volume.offers(*examined, target.cutoff)) {
                node.steps.push_back(
                    {skipped - 1, static_cast<uint32_t>(node.candidates.size()), false});
                skipped = 0;
                if (parents.empty())
                    parents = chain.parents;
                node.candidates.push_back(candidateFor(*examined, path, parents));
            }
        }
        node.trailingSkipped = skipped;
        target.release(granted);
    }

    // Past a subdirectory the merger replays that subtree first: the rest of the listing is
    // ahead of it like any other, after a few entries of grace.
    static void pastSubdirectory(bool awaited, int64_t& grace) {
        if (awaited && grace < 0)
            grace = pastSubdirectoryGrace;
    }
    static void waitLikeAnyOther(Target& target, bool& awaited, int64_t& granted) {
        awaited = false;
        target.release(granted);
        granted = 0;
    }

    Task& addChild(const Task& task, const std::shared_ptr<const Directory>& directory, Node& node,
                   uint32_t& skipped, uint32_t position, const std::string& name,
                   std::vector<Task>& found) const {
        node.steps.push_back({skipped - 1, static_cast<uint32_t>(node.children.size()), true});
        skipped = 0;
        node.children.push_back(std::make_unique<Node>());
        Task& child = found.emplace_back();
        child.target = task.target;
        child.node = node.children.back().get();
        child.key.reserve(task.key.size() + 1);
        child.key = task.key;
        child.key.push_back(position);
        child.parent = directory;
        child.name = name;
        child.limit = budget_; // until taken from the queue
        return child;
    }

    // The pool. Everything below is guarded by `mutex_`, apart from what a worker does with the
    // tasks it has taken.
    void work() {
        std::vector<Task> batch;
        std::vector<Task> found;
        std::vector<std::shared_ptr<const Directory>> directories;
        Chain chain;
        size_t taken = 0;
        std::unique_lock lock(mutex_);
        for (;;) {
            if (taken > 0)
                publish(batch, taken, found);
            if (finished_ == targets_.size())
                return;
            taken = take(batch);
            if (batch.empty()) {
                idle_.fetch_add(1, std::memory_order_relaxed);
                wake_.wait(lock);
                idle_.fetch_sub(1, std::memory_order_relaxed);
                continue;
            }
            const bool mayGoOn = std::none_of(targets_.begin(), targets_.end(), [&](const auto& t) {
                return t->listing() > budget_ + listingAhead || !t->mayListAhead();
            });
            const size_t workers = workers_;
            lock.unlock();
            int64_t listed = 0;
            for (size_t first = 0; first < batch.size();) {
                // A round: open every directory, prove all their chains at once, then list them.
                const std::span round = std::span(batch).subspan(first);
                directories.clear();
                for (Task& task : round)
                    directories.push_back(open(task));
                proveChains(round, directories);
                size_t kept = first;
                bool deferred = false;
                for (size_t i = 0; i < round.size(); ++i) {
                    Task& task = round[i];
                    if (directories[i]) {
                        // Few entries per round: what is listed ahead of the budget stays small
                        // however large the directories are; the rest goes back to the queue,
                        // still open.
                        if (kept > 0 && listed >= roundEntries) {
                            task.opened = std::move(directories[i]);
                            found.push_back(std::move(task));
                            deferred = true;
                            continue;
                        }
                        list(task, directories[i], found, chain);
                        listed += task.node->listed - task.listedBefore;
                        // A directory that nothing waits for closes here, outside the lock.
                        directories[i].reset();
                    }
                    task.parent.reset();
                    if (kept != first + i)
                        batch[kept] = std::move(task);
                    ++kept;
                }
                batch.resize(kept);
                first = kept;
                // While no worker is idle, go on with the nearest directories found here: the
                // lock is then taken once for many directories, and no one needs waking.
                if (deferred || !mayGoOn || listed >= roundEntries || found.empty() ||
                    idle_.load(std::memory_order_relaxed) != 0)
                    break;
                // Each worker may open its share of what the limit leaves.
                const int open = open_.load(std::memory_order_relaxed);
                const size_t more =
                    std::min({found.size(), largestRound - std::min(largestRound, kept),
                              static_cast<size_t>(std::max(0, openLimit - open)) / workers});
                if (more == 0)
                    break;
                std::nth_element(found.begin(), found.begin() + (more - 1), found.end(),
                                 [](const Task& a, const Task& b) { return a.key < b.key; });
                std::move(found.begin(), found.begin() + more, std::back_inserter(batch));
                found.erase(found.begin(), found.begin() + more);
            }
            lock.lock();
        }
    }

    bool throttled(const Target& target) const {
        return target.listing() > budget_ + listingAhead || !target.mayListAhead() ||
               open_.load(std::memory_order_relaxed) + inFlight_ >= openLimit;
    }

    // Whether the target's next task may be handed out. The one its merger waits for always
    // may: without it nothing moves on.
    bool mayTake(const Target& target) const {
        if (target.done || target.pending.empty())
            return false;
        return target.pending.front().node == target.awaited() || !throttled(target);
    }

    size_t takeable() const {
        size_t count = 0;
        for (const auto& target : targets_) {
            if (mayTake(*target))
                count += throttled(*target) ? 1 : target->pending.size();
        }
        return count;
    }

    // A few tasks at a time, so that the lock is taken once for many directories. Gives the
    // number taken.
    size_t take(std::vector<Task>& batch) {
        const size_t available = takeable();
        if (available == 0)
            return 0;
        const size_t wanted = std::clamp<size_t>(available / workers_, 1, largestBatch);
        for (size_t tried = 0; tried < targets_.size() && batch.size() < wanted; ++tried) {
            Target& target = *targets_[next_];
            next_ = (next_ + 1) % targets_.size();
            const size_t limit = batch.size() + target.directoriesListing(roundEntries);
            while (batch.size() < std::min(wanted, limit) && mayTake(target)) {
                std::pop_heap(target.pending.begin(), target.pending.end(), LaterFirst{});
                batch.push_back(std::move(target.pending.back()));
                Task& task = batch.back();
                const Node& node = *task.node;
                task.awaited = &node == target.awaited();
                task.listedBefore = node.listed;
                task.limit =
                    task.awaited
                        ? std::min(budget_, node.listed + target.remaining - node.trailingSkipped)
                        : budget_;
                batch.back().taken = true;
                ++target.inFlight;
                target.pending.pop_back();
                --pendingCount_;
                ++inFlight_;
            }
        }
        return batch.size();
    }

    // The tasks of the batch are done, `taken` of them from the queue; those found go to it.
    void publish(std::vector<Task>& batch, size_t taken, std::vector<Task>& found) {
        inFlight_ -= static_cast<int>(taken);
        for (Task& task : batch) {
            task.node->resolved = true;
            task.target->listed += task.node->listed - task.listedBefore;
            ++task.target->handled;
            task.target->inFlight -= task.taken;
        }
        for (Task& task : found) {
            Target& target = *task.target;
            target.inFlight -= task.taken;
            task.taken = false;
            if (target.done)
                continue;
            target.pending.push_back(std::move(task));
            std::push_heap(target.pending.begin(), target.pending.end(), LaterFirst{});
            ++pendingCount_;
        }
        for (Task& task : batch) {
            advance(*task.target);
            task.target->replayed.store(budget_ - task.target->remaining,
                                        std::memory_order_relaxed);
        }
        batch.clear();
        found.clear();
        if (idle_ > 0) {
            const size_t available = takeable();
            if (available > 1)
                wake_.notify_all();
            else if (available == 1)
                wake_.notify_one();
        }
    }

    // The merger: replays the listings depth first, as far as they reach, spending the budget
    // exactly as the depth-first walk does.
    void advance(Target& target) {
        // Only ever the node waited for now: a node replayed and freed must not match another
        // allocated in its place.
        target.waitingFor.store(nullptr, std::memory_order_relaxed);
        while (!target.done) {
            if (target.stack.empty())
                return finish(target);
            Frame& frame = target.stack.back();
            Node& node = *frame.node;
            if (!node.resolved) {
                // For a listing of it that started ahead (see `list`).
                if (frame.step == 0 && !frame.entered) {
                    target.waitingRemaining.store(target.remaining, std::memory_order_relaxed);
                    target.waitingFor.store(&node, std::memory_order_release);
                }
                return;
            }
            if (!frame.entered) {
                frame.entered = true;
                if (node.failed)
                    target.incomplete = true;
                if (node.asFile)
                    target.candidates.push_back(std::move(*node.asFile));
            }
            if (frame.step < node.steps.size()) {
                const Step step = node.steps[frame.step++];
                // Every listed entry costs one unit; the walk ends when none is left.
                if (target.remaining <= step.skipped) {
                    target.remaining = 0;
                    return finish(target);
                }
                target.remaining -= step.skipped + 1;
                if (!step.child)
                    target.candidates.push_back(std::move(node.candidates[step.index]));
                else if (target.remaining > 0)
                    target.stack.push_back({node.children[step.index].get()});
                if (target.remaining == 0)
                    return finish(target);
                continue;
            }
            if (target.remaining <= node.trailingSkipped) {
                target.remaining = 0;
                return finish(target);
            }
            if (node.paused)
                return resume(target, node);
            // The rest of a paused listing may have found its chain changed.
            if (node.failed)
                target.incomplete = true;
            target.remaining -= node.trailingSkipped;
            if (node.listingError)
                target.incomplete = true;
            target.stack.pop_back();
            if (target.stack.empty()) {
                target.root.reset();
            } else {
                // Replayed: its findings are in the result now.
                const Frame& above = target.stack.back();
                above.node->children[above.node->steps[above.step - 1].index].reset();
            }
        }
    }

    // The paused listing of the awaited node goes on, first in the queue.
    void resume(Target& target, Node& node) {
        node.paused = false;
        node.resolved = false;
        Task task;
        task.target = &target;
        task.node = &node;
        // Everything before it in depth-first order has been replayed: it comes first.
        task.key = std::move(node.pausedKey);
        task.opened = std::move(node.pausedIn);
        task.reader = std::move(node.pausedReader);
        node.pausedReader.reset();
        target.pending.push_back(std::move(task));
        std::push_heap(target.pending.begin(), target.pending.end(), LaterFirst{});
        ++pendingCount_;
    }

    void finish(Target& target) {
        target.done = true;
        target.stopped.store(true, std::memory_order_relaxed);
        pendingCount_ -= target.pending.size();
        target.pending.clear();
        if (++finished_ == targets_.size())
            wake_.notify_all();
    }

    const CacheCleaner& cleaner_;
    const platform::Owner owner_;
    const int64_t budget_;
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
};

std::vector<ScanResult> CacheCleaner::scanInParallel(std::span<const CacheTarget> targets) const {
    return ParallelWalk(*this, targets, owner()).run();
}

ScanResult CacheCleaner::scan(CacheTarget target) const {
    return scan(target, owner());
}

ScanResult CacheCleaner::scan(CacheTarget target, const platform::Owner& owner) const {
    if (options_.workers == 1)
        return Walk(*this, target, owner).run();
    return std::move(ParallelWalk(*this, std::span(&target, 1), owner).run().front());
}

std::vector<ScanResult> CacheCleaner::scan() const {
    std::vector<ScanResult> results;
    if (options_.workers != 1) {
        results = scanInParallel(targets());
    } else {
        // One lookup of the user's group for the whole scan.
        const platform::Owner user = owner();
        for (CacheTarget target : targets())
            results.push_back(Walk(*this, target, user).run());
    }
    std::erase_if(results, [](const ScanResult& result) { return !isListed(result); });
    return results;
}

std::span<const CacheTarget> CacheCleaner::targets() const {
    if (options_.targets.empty())
        return CacheTarget::allCases();
    return options_.targets;
}

} // namespace zuz
