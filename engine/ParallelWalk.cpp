// The pool: workers take directories from the queue, and the merger replays what they found.
#include "engine/ParallelWalk.h"

#include "engine/ScanCandidate.h"
#include "platform/System.h"

#include <system_error>
#include <thread>

namespace zuz {
namespace {

// Workers hold the pool's lock for a few hundred nanoseconds at a time: trying again for a
// moment costs less than sleeping in the kernel and being woken by the holder (with eight
// workers, a seventh less wall time for a few per cent more CPU time).
constexpr int lockTries = 2000;

void acquire(std::unique_lock<std::mutex>& lock) {
    for (int i = 0; i < lockTries; ++i) {
        if (lock.try_lock())
            return;
        platform::spinPause();
    }
    lock.lock();
}

} // namespace

std::vector<ScanResult> CacheCleaner::ParallelWalk::run() {
    for (auto& target : targets_)
        start(*target);
    const ScanOptions& options = cleaner_.options_;
    const unsigned wanted = options.workers ? options.workers : platform::directoryListingThreads();
    growTo_ = options.workersReadingDisk ? options.workersReadingDisk
              : options.workers          ? wanted
                                         : platform::directoryListingThreadsReadingDisk();
    mayGrow_ = growTo_ > wanted;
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
    // No worker starts once every target is finished, which work() has seen under the lock.
    for (std::thread& helper : grownWorkers_)
        helper.join();
    std::vector<ScanResult> results;
    for (auto& target : targets_) {
        const bool limited = target->incomplete || target->remaining == 0;
        results.push_back(ScanResult{target->target, std::move(target->candidates), limited, false,
                                     target->listed, target->rootFound, target->countedFiles,
                                     target->countedBytes});
    }
    return results;
}

void CacheCleaner::ParallelWalk::work() {
    std::vector<Task> batch;
    std::vector<Task> found;
    std::vector<std::shared_ptr<const Directory>> directories;
    std::vector<std::unique_ptr<Node>> replayed;
    Chain chain;
    Proof proof;
    size_t taken = 0;
    // The disk's blocks this worker had read when it began, while the pool may still grow.
    std::optional<uint64_t> readBefore;
    if (mayGrow_ && !grown_.load(std::memory_order_relaxed))
        readBefore = blocksRead();
    bool readDisk = false;
    std::unique_lock lock(mutex_, std::defer_lock);
    acquire(lock);
    for (;;) {
        if (readDisk && !grown_.load(std::memory_order_relaxed) && finished_ < targets_.size())
            grow();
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
        const int openLimit = openLimit_;
        replayed.swap(replayed_);
        lock.unlock();
        replayed.clear();
        int64_t listed = 0;
        for (size_t first = 0; first < batch.size();) {
            // A round: open every directory, prove all their chains at once, then list them.
            const std::span round = std::span(batch).subspan(first);
            directories.clear();
            for (Task& task : round)
                directories.push_back(open(task));
            proveChains(round, directories, proof);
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
                        task.proven = true;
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
        if (readBefore && !readDisk && !grown_.load(std::memory_order_relaxed)) {
            const std::optional<uint64_t> read = blocksRead();
            readDisk = read && *read > *readBefore;
        }
        acquire(lock);
    }
}

std::optional<uint64_t> CacheCleaner::ParallelWalk::blocksRead() const {
    return cleaner_.options_.blocksRead ? cleaner_.options_.blocksRead()
                                        : platform::blocksReadByThisThread();
}

void CacheCleaner::ParallelWalk::grow() {
    grown_.store(true, std::memory_order_relaxed);
    const uint64_t spare = platform::freeDescriptors() / 2;
    openLimit_ = static_cast<int>(std::clamp<uint64_t>(spare, openLimit, openLimitReadingDisk));
    while (workers_ < growTo_) {
        try {
            grownWorkers_.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            break; // fewer threads, same results
        }
        ++workers_;
    }
    if (idle_ > 0)
        wake_.notify_all();
}

bool CacheCleaner::ParallelWalk::throttled(const Target& target) const {
    return target.listing() > budget_ + listingAhead || !target.mayListAhead() ||
           open_.load(std::memory_order_relaxed) + inFlight_ >= openLimit_;
}

bool CacheCleaner::ParallelWalk::tooFarAhead(const Target& target,
                                             const std::vector<uint32_t>& key) {
    int64_t before = target.reserved.load(std::memory_order_relaxed);
    for (const auto& [opened, node] : target.opening) {
        const bool above =
            opened.size() <= key.size() && std::equal(opened.begin(), opened.end(), key.begin());
        if (above || !(opened < key))
            continue;
        // Whatever it finds comes before: a shallower one is listed first.
        if (opened.size() < key.size())
            return true;
        before += target.estimate.restOf(node->level, node->entriesTold);
    }
    return before > target.allowance;
}

bool CacheCleaner::ParallelWalk::mayTake(const Target& target) const {
    if (target.done || target.pending.empty())
        return false;
    return target.pending.top().node == target.awaited() ||
           (!throttled(target) &&
            !(target.estimate.mayPassBudget() && tooFarAhead(target, target.pending.top().key)));
}

size_t CacheCleaner::ParallelWalk::takeable() const {
    size_t count = 0;
    for (const auto& target : targets_) {
        if (mayTake(*target))
            count += throttled(*target) ? 1 : target->pending.size();
    }
    return count;
}

size_t CacheCleaner::ParallelWalk::take(std::vector<Task>& batch) {
    const size_t available = takeable();
    if (available == 0)
        return 0;
    const size_t most = std::max(batchEach, batchedAtOnce / workers_);
    const size_t wanted = std::clamp<size_t>(available / workers_, 1, most);
    for (size_t tried = 0; tried < targets_.size() && batch.size() < wanted; ++tried) {
        Target& target = *targets_[next_];
        next_ = (next_ + 1) % targets_.size();
        const size_t limit = batch.size() + target.directoriesListing(roundEntries, most);
        while (batch.size() < std::min(wanted, limit) && mayTake(target)) {
            batch.push_back(target.pending.pop());
            Task& task = batch.back();
            const Node& node = *task.node;
            task.awaited = &node == target.awaited();
            task.listedBefore = node.listed;
            task.limit =
                task.awaited
                    ? std::min(budget_, node.listed + target.remaining - node.trailingSkipped)
                    : budget_;
            batch.back().taken = true;
            if (target.estimate.begin(node.level, task.node->told)) {
                if (target.estimate.mayFindDirectories(node.level))
                    target.opening.emplace_back(task.key, &node);
                // Counted in the rests before it lists its first entry: a large directory is
                // listed by one batch, and the next figures would come with its end.
                target.estimate.publish(target.allowance);
            }
            ++target.inFlight;
            --pendingCount_;
            ++inFlight_;
        }
    }
    return batch.size();
}

void CacheCleaner::ParallelWalk::publish(std::vector<Task>& batch, size_t taken,
                                         std::vector<Task>& found) {
    inFlight_ -= static_cast<int>(taken);
    for (Task& task : batch) {
        task.node->resolved = true;
        task.target->listed += task.node->listed - task.listedBefore;
        ++task.target->handled;
        task.target->inFlight -= task.taken;
        tell(*task.target, *task.node);
    }
    // Once for each run of one target's tasks: a batch is mostly of one target.
    for (size_t i = 0; i < batch.size(); ++i) {
        if (i == 0 || batch[i].target != batch[i - 1].target)
            batch[i].target->estimate.publish(batch[i].target->allowance);
    }
    for (Task& task : found) {
        Target& target = *task.target;
        target.inFlight -= task.taken;
        task.taken = false;
        if (target.done)
            continue;
        target.pending.push(std::move(task));
        ++pendingCount_;
    }
    for (Task& task : batch) {
        advance(*task.target);
        task.target->replayed.store(budget_ - task.target->remaining, std::memory_order_relaxed);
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

void CacheCleaner::ParallelWalk::tell(Target& target, Node& node) {
    ListingEstimate& estimate = target.estimate;
    estimate.found(node.level + 1, static_cast<int64_t>(node.children.size() - node.childrenTold));
    node.childrenTold = static_cast<uint32_t>(node.children.size());
    if (node.paused) {
        estimate.pause(node.level, node.listed - node.entriesTold, node.told);
        node.entriesTold = node.listed;
    } else {
        estimate.finish(node.level, node.listed, node.entriesTold, node.told,
                        !node.failed && !node.asFile, static_cast<int64_t>(node.children.size()));
        std::erase_if(target.opening, [&](const auto& open) { return open.second == &node; });
    }
}

void CacheCleaner::ParallelWalk::advance(Target& target) {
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
            if (node.asFile && totalsOnly_) {
                ++target.countedFiles;
                target.countedBytes += node.asFile->bytes;
            } else if (node.asFile) {
                target.candidates.push_back(std::move(*node.asFile));
            }
        }
        if (frame.step < node.steps.size()) {
            const Step step = node.steps[frame.step++];
            // Every listed entry costs one unit; the walk ends when none is left.
            if (target.remaining <= step.skipped) {
                target.remaining = 0;
                return finish(target);
            }
            target.remaining -= step.skipped + 1;
            if (!step.child && totalsOnly_) {
                ++target.countedFiles;
                target.countedBytes += node.sizes[step.index];
            } else if (!step.child) {
                target.candidates.push_back(std::move(node.candidates[step.index]));
            } else if (target.remaining > 0)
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
            replayed_.push_back(
                std::move(above.node->children[above.node->steps[above.step - 1].index]));
        }
    }
}

void CacheCleaner::ParallelWalk::resume(Target& target, Node& node) {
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
    target.pending.push(std::move(task));
    ++pendingCount_;
}

void CacheCleaner::ParallelWalk::finish(Target& target) {
    target.done = true;
    target.stopped.store(true, std::memory_order_relaxed);
    pendingCount_ -= target.pending.size();
    target.pending.clear();
    if (++finished_ == targets_.size())
        wake_.notify_all();
}

} // namespace zuz
