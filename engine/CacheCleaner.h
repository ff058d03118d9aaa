#pragma once

#include "engine/ScanRecords.h"
#include "platform/FileStatus.h"
#include "platform/Ownership.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <type_traits>
#include <vector>

namespace zuz::platform {
class Trash;
}

namespace zuz {

// How a scan walks each target's tree. The results are the same either way.
struct ScanOptions {
    // Threads per scan: 0 picks them from the hardware (platform::directoryListingThreads);
    // 1 walks depth first on the calling thread alone.
    unsigned workers = 0;
    // Entries examined per target and scan; smaller budgets are for tests.
    int64_t entryBudget = 30000;
    // The wall clock the age rule reads; empty for the system's. Tests pin it.
    std::function<platform::Timestamp()> clock = {};
    // The rows scanned, in this order; empty for the whole table (CacheTarget::allCases).
    std::vector<CacheTarget> targets = {};
    // Count the files found instead of keeping them: results give files() and bytes() with no
    // candidates, for reports that print totals alone. Such results cannot be cleaned.
    bool totalsOnly = false;
    // Threads once the walk has had to read from the disk (a cold cache): the pool starts with
    // `workers` and grows to this many. 0: platform::directoryListingThreadsReadingDisk when
    // `workers` is 0, else no growth.
    unsigned workersReadingDisk = 0;
    // Blocks the calling thread has read from the disk so far; empty for the system's count
    // (platform::blocksReadByThisThread). Tests make it grow.
    std::function<std::optional<uint64_t>()> blocksRead = {};
};

// What a move to the Trash gave: an empty error on success, else the error and the directory of
// the Trash it concerns, when known.
struct TrashMoveOutcome {
    TrashMoveOutcome(std::error_code error = {}, std::string directory = {})
        : error(error), directory(std::move(directory)) {}
    std::error_code error;
    std::string directory;
};

// How a cleanup into the real Trash shares that Trash with other cleanups.
struct CleanupSettings {
    // How long a cleanup waits for another cleanup into the same Trash to end before it gives up
    // and moves nothing.
    std::chrono::milliseconds lockWait{2000};
};

// Finds old cache files under the home directory and moves selected ones to the Trash. Only
// ever works for an ordinary user: with user ID 0, or real and effective IDs that differ, every
// scan is empty.
class CacheCleaner {
public:
    // The current process list, one command per line, or nothing.
    using Commands = std::function<std::optional<std::string>()>;
    // One proved file for a move to the Trash: the entry `name` of the held directory
    // `directoryFd`, proved to be `expected`; `path` is where it lies, for the Trash's record.
    struct TrashMoveItem {
        int directoryFd = -1;
        std::string name;
        std::string path;
        FileStamp expected;
    };
    // Moves proved files to the Trash. Per file: an empty error code on success;
    // platform::replacedEntryError() when the entry taken was another (and was put back), which
    // skips that file alone; any other error stops the target. Made from a function that moves
    // one file, or (batched) from one that moves several in order, giving an outcome per file
    // tried and stopping after the first error that stops the target; each file is checked
    // through `StillProved` right before its own move.
    class MoveToTrash {
    public:
        using One =
            std::function<TrashMoveOutcome(int directoryFd, const std::string& name,
                                           const std::string& path, const FileStamp& expected)>;
        // Whether the `i`th item is still the proved file, asked right before its move; when not,
        // it is skipped as a replaced entry.
        using StillProved = std::function<bool(size_t i)>;
        using Batch = std::function<std::vector<TrashMoveOutcome>(std::span<const TrashMoveItem>,
                                                                  const StillProved&)>;

        MoveToTrash() = default;
        MoveToTrash(std::nullptr_t) {}
        template <typename Function>
        requires(!std::is_same_v<std::remove_cvref_t<Function>, MoveToTrash> &&
                 std::is_invocable_r_v<TrashMoveOutcome, Function&, int, const std::string&,
                                       const std::string&, const FileStamp&>)
            MoveToTrash(Function one)
            : one_(std::move(one)) {}
        static MoveToTrash batched(Batch batch) {
            MoveToTrash move;
            move.batch_ = std::move(batch);
            return move;
        }

        explicit operator bool() const { return one_ || batch_; }
        TrashMoveOutcome operator()(int directoryFd, const std::string& name,
                                    const std::string& path, const FileStamp& expected) const;
        std::vector<TrashMoveOutcome> operator()(std::span<const TrashMoveItem> items,
                                                 const StillProved& stillProved = {}) const;

    private:
        One one_;
        Batch batch_;
    };
    using Log = std::function<void(const std::string& message)>;
    // Where a run stands: `handled` of its `total` selected files have been moved or skipped.
    // Told when a target starts, after each batch of moves and once more when a target is done
    // (`targetDone`, with the run's outcome so far); called on the cleaning thread, so it must be
    // cheap.
    struct Progress {
        int64_t handled = 0;
        int64_t total = 0;
        CacheTarget target = CacheTarget::afterEffects;
        bool targetDone = false;
        CleanupResult soFar;
    };
    using ProgressReport = std::function<void(const Progress&)>;

    static constexpr int64_t maximumEntries = 30000;
    // Entries a scan on the pool may list past its budget's cut, for each target.
    static constexpr int64_t mostListedPastBudget = 4384;
    static constexpr double minimumAge = 604800; // seconds, 7 days

    // `home` defaults to the user's home directory.
    explicit CacheCleaner(std::string home = {});
    CacheCleaner(std::string home, ScanOptions options);

    const std::string& home() const { return home_; }

    // The listed results (isListed) of every target, in order.
    std::vector<ScanResult> scan() const;
    // The rows this cleaner scans (ScanOptions::targets).
    std::span<const CacheTarget> targets() const;
    ScanResult scan(CacheTarget target) const;
    // One target of a run that scans several in turn, for the user as `owner()` gave it once for
    // the whole run.
    ScanResult scan(CacheTarget target, const platform::Owner& owner) const;

    // The user, with their private group looked up (through the system's databases, within
    // platform::groupLookupLimit) once for the run that asks.
    platform::Owner owner() const;
    std::optional<uint64_t> availableDiskSpace() const;

    CleanupResult clean(const std::vector<ScanResult>& results, const Commands& commands,
                        const MoveToTrash& moveToTrash, const Log& log,
                        const ProgressReport& progress = {}) const;
    // With the default process list and the Trash of `home`, as the next one.
    CleanupResult clean(const std::vector<ScanResult>& results, const Log& log,
                        const ProgressReport& progress = {}) const;
    // Into the Trash of `home`, held open for the whole run and synced after each target's moves;
    // told of its progress through `progress`; one cleanup at a time per Trash (CleanupSession):
    // when another still runs after `settings.lockWait`, nothing moves and the result says so.
    // Every move is recorded in the journal (engine/Journal.h), and what an earlier run left
    // unsettled is settled first.
    CleanupResult clean(const std::vector<ScanResult>& results, const Commands& commands,
                        const Log& log, const CleanupSettings& settings,
                        const ProgressReport& progress = {}) const;
    // Settles what a cleanup that ended in the middle left in the Trash of `home`; nothing when
    // there is nothing to settle or another cleanup runs.
    void settleLeftovers() const;

    // The process list of the platform: `/bin/ps -axww -o comm=` through the command runner on
    // the Mac, full commands from /proc on Linux (platform/ProcessList.h).
    static std::optional<std::string> defaultCommands();
    // A move into `trash`, which must outlive the operation.
    static MoveToTrash moveInto(platform::Trash& trash);
    // The platform's move to the Trash, through a Trash opened for this move alone.
    static TrashMoveOutcome defaultMoveToTrash(int directoryFd, const std::string& name,
                                               const std::string& path, const FileStamp& expected);

private:
    class Walk;
    class ParallelWalk;

    std::vector<ScanResult> scanInParallel(std::span<const CacheTarget> targets) const;
    class HeldChain;

    // `clean` for `owner`, with `afterTarget` called once a selected target's files are done.
    CleanupResult cleanTargets(const std::vector<ScanResult>& results, const Commands& commands,
                               const MoveToTrash& moveToTrash, const Log& log,
                               const std::function<void()>& afterTarget,
                               const platform::Owner& owner, const ProgressReport& progress) const;

    // Files modified before this are old enough, by the clock of the options.
    platform::Timestamp cutoff() const;

    // Only an ordinary user whose real and effective IDs agree may scan or clean.
    bool mayScan() const;

    std::string home_;
    uint32_t uid_;
    ScanOptions options_;
};

} // namespace zuz
