#include "engine/CacheCleaner.h"
#include "engine/CleanupSession.h"
#include "engine/HomeChain.h"
#include "platform/ProcessList.h"
#include "platform/Profile.h"
#include "platform/System.h"
#include "platform/Text.h"
#include "platform/Trash.h"
#include "platform/UniqueFd.h"
#include "system/CommandOutput.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <string_view>
#include <unordered_map>

namespace zuz {
namespace {

using platform::UniqueFd;

// The process list is read before the 1st, 26th, 51st ... file of each target.
constexpr size_t busyCheckInterval = 25;
// Files moved together, so that the Trash makes their info files durable at once; past about
// this many a batch no longer gains, and the descriptors it holds only add up.
constexpr uint64_t maximumBatch = 256;
// Descriptors left to the rest of the program while a batch holds its own.
constexpr uint64_t reservedDescriptors = 64;
// Levels one more file's chain may open, counted ahead so that a batch never runs short.
constexpr uint64_t maximumDepth = 32;

// A file re-checked right before its move must still be the very file the scan recorded, still
// on the home directory's mount, and still meet the scan's eligibility rule.
bool stillTheScannedFile(const platform::FileStatus& status, const CacheCandidate& candidate,
                         const HomeVolume& volume, const platform::Timestamp& cutoff) {
    const FileStamp& stamp = candidate.stamp;
    return volume.offers(status, cutoff) && identityOf(status) == stamp.identity &&
           status.size == stamp.size && status.modified.seconds == stamp.modifiedSeconds &&
           status.modified.nanos == stamp.modifiedNanos &&
           status.changed.seconds == stamp.changedSeconds &&
           status.changed.nanos == stamp.changedNanos;
}

// A Trash directory for the log, the home directory shown as "~".
std::string shownDirectory(const std::string& directory, const std::string& home) {
    if (home.size() > 1 && directory.starts_with(home) &&
        (directory.size() == home.size() || directory[home.size()] == '/'))
        return "~" + directory.substr(home.size());
    return directory;
}

// The Linux profile says why the move failed and where; the Mac's keeps its one text.
std::string moveFailure(std::string_view target, const TrashMoveOutcome& outcome,
                        const std::string& home) {
    std::string message(target);
    message += ": Trash move failed";
    if (platform::buildProfile() == platform::Profile::linuxOS) {
        message += ": " + outcome.error.message();
        if (!outcome.directory.empty())
            message += " (" + shownDirectory(outcome.directory, home) + ")";
    }
    return message + ". Remaining files skipped.";
}

bool hasSelectedCandidates(const std::vector<ScanResult>& results) {
    return std::any_of(results.begin(), results.end(), [](const ScanResult& result) {
        return result.selected && !result.candidates.empty();
    });
}

struct IdentityHash {
    size_t operator()(const FileIdentity& identity) const {
        return std::hash<uint64_t>()(identity.inode) ^
               (std::hash<uint64_t>()(static_cast<uint64_t>(identity.device)) << 1);
    }
};

// The proved stamps by identity, for the journal's record of each move.
std::unordered_map<FileIdentity, FileStamp, IdentityHash>
stampsOf(const std::vector<ScanResult>& results) {
    std::unordered_map<FileIdentity, FileStamp, IdentityHash> stamps;
    for (const ScanResult& result : results)
        if (result.selected)
            for (const CacheCandidate& candidate : result.candidates)
                stamps.emplace(candidate.stamp.identity, candidate.stamp);
    return stamps;
}

std::string joinedPath(std::string base, std::span<const std::string> components) {
    for (const std::string& component : components) {
        if (base.empty() || base.back() != '/')
            base += '/';
        base += component;
    }
    return base;
}

} // namespace

// The directories from the home directory down to a file's directory, held open so that the
// move acts on the directory that was proved, not on a path resolved again. Consecutive files of
// one directory share the held chain (and files of sibling directories its common part); a file
// waiting in a batch keeps the levels of its own chain open (shared) while the chain moves on.
// Every file's chain is proved again right before its move, as the scanner proves it before each
// listing: a no-follow status of the home path, then a status of each level's name inside its
// held parent, compared with the identities the scan recorded and with the rule that no one but
// the user may write the directory.
class CacheCleaner::HeldChain {
public:
    struct Level {
        std::shared_ptr<const UniqueFd> fd;
        std::string name; // inside the parent level; empty for the home directory
        FileIdentity identity;
    };
    using Levels = std::vector<Level>;

    HeldChain(const CacheCleaner& cleaner, const platform::Owner& owner)
        : cleaner_(cleaner), owner_(owner), mayClean_(cleaner.mayScan()) {}

    // The levels down to the directory at the end of `components` (relative to home; the first
    // `rootLength` are the target's fixed root), opened where not held yet, when each is the
    // recorded one of `parents`; else nothing.
    std::optional<Levels> hold(std::span<const std::string> components, size_t rootLength,
                               std::span<const FileIdentity> parents) {
        if (!mayClean_ || parents.size() != components.size() + 1)
            return std::nullopt;
        if (!holdHome(parents[0]))
            return std::nullopt;
        for (size_t i = 0; i < components.size(); ++i) {
            const std::string& component = components[i];
            const size_t level = i + 1;
            if (level < levels_.size() && levels_[level].name == component &&
                levels_[level].identity == parents[level])
                continue;
            levels_.resize(level);
            auto opened = openTrustedChild(levels_.back().fd->get(), component, volume_,
                                           i < rootLength ? chainRootComponent : chainDefault);
            if (!opened || opened->second != parents[level])
                return std::nullopt;
            ++opened_;
            levels_.push_back({std::make_shared<const UniqueFd>(std::move(opened->first)),
                               component, parents[level]});
        }
        levels_.resize(components.size() + 1);
        return levels_;
    }

    // The home path names the held home directory, and each recorded name inside a held
    // directory names the next held one, which still only the user may write.
    bool proves(const Levels& levels) {
        proof_.resize(levels.size());
        for (size_t i = 0; i < levels.size(); ++i)
            proof_[i] = {levels[i].fd->get(), levels[i].name.c_str(), levels[i].identity,
                         static_cast<int32_t>(i) - 1};
        return proveChain(volume_, cleaner_.home_, proof_, chainDefault);
    }

    const HomeVolume& volume() const { return volume_; }
    // Levels opened so far, for what a batch may hold.
    uint64_t opened() const { return opened_; }

private:
    bool holdHome(const FileIdentity& recorded) {
        if (!levels_.empty() && levels_[0].identity == recorded)
            return true;
        levels_.clear();
        auto home = openHome(cleaner_.home_, owner_, volume_);
        if (!home || home->second != recorded)
            return false;
        ++opened_;
        levels_.push_back({std::make_shared<const UniqueFd>(std::move(home->first)), {}, recorded});
        return true;
    }

    const CacheCleaner& cleaner_;
    const platform::Owner owner_;
    // Asked once per target: the IDs of a process do not change by themselves.
    const bool mayClean_;
    HomeVolume volume_;
    Levels levels_; // home, the root's components, then the file's directories
    std::vector<ChainLevel> proof_;
    uint64_t opened_ = 0;
};

CleanupResult CacheCleaner::clean(const std::vector<ScanResult>& results, const Commands& commands,
                                  const MoveToTrash& moveToTrash, const Log& log,
                                  const ProgressReport& progress) const {
    return cleanTargets(results, commands, moveToTrash, log, {}, owner(), progress);
}

CleanupResult CacheCleaner::cleanTargets(const std::vector<ScanResult>& results,
                                         const Commands& commands, const MoveToTrash& moveToTrash,
                                         const Log& log, const std::function<void()>& afterTarget,
                                         const platform::Owner& owner,
                                         const ProgressReport& progress) const {
    const platform::Timestamp cutoff = this->cutoff();
    CleanupResult total;
    const auto report = [&](std::string message) {
        if (log)
            log(message);
    };
    Progress done;
    for (const ScanResult& result : results) {
        if (result.selected)
            done.total += static_cast<int64_t>(result.candidates.size());
    }
    const auto tell = [&](const CacheTarget& target, int64_t handled, bool targetDone) {
        if (!progress)
            return;
        done.target = target;
        done.handled = handled;
        done.targetDone = targetDone;
        done.soFar = total;
        progress(done);
    };
    int64_t handledBefore = 0; // files of the targets already done
    // What a batch may hold open: the levels of its chains and, in the Trash, its info files.
    const uint64_t freeDescriptors = platform::freeDescriptors();
    const uint64_t descriptorBudget =
        freeDescriptors > reservedDescriptors ? freeDescriptors - reservedDescriptors : 0;
    const size_t batchLimit = static_cast<size_t>(maximumBatch);

    for (const ScanResult& result : results) {
        if (!result.selected || result.candidates.empty())
            continue;
        const CacheTarget target = result.target;
        const std::vector<CacheCandidate>& candidates = result.candidates;

        // The chain down to a file's directory is the target's root followed by all but the
        // file's own component; the root part is shared by every candidate.
        const auto root = target.root(home_);
        if (!root) {
            total.skipped += static_cast<int64_t>(candidates.size());
            handledBefore += static_cast<int64_t>(candidates.size());
            tell(target, handledBefore, true);
            continue;
        }
        std::vector<std::string> chain = *root;
        const size_t rootLength = chain.size();
        const std::string rootPath = joinedPath(home_, chain);
        HeldChain held(*this, owner);

        // Files wait in a batch for one move, each with the held levels of its chain; each is
        // proved (chain and status) right before its own move.
        std::vector<TrashMoveItem> batch;
        std::vector<const CacheCandidate*> batchCandidates;
        std::vector<HeldChain::Levels> batchLevels;
        uint64_t openedBefore = held.opened();
        batch.reserve(batchLimit);
        const auto stillProved = [&](size_t i) {
            if (!held.proves(batchLevels[i]))
                return false;
            const auto status = platform::statusAt(batch[i].directoryFd, batch[i].name.c_str());
            return status &&
                   stillTheScannedFile(*status, *batchCandidates[i], held.volume(), cutoff);
        };
        // Moves the batch and tells how far the target is (`handled` files), unless its end is
        // told next; false when a failure stopped the target (what it did not move is counted
        // as skipped).
        const auto moveBatch = [&](size_t handled, bool last = false) {
            bool going = true;
            if (!batch.empty()) {
                const std::vector<TrashMoveOutcome> outcomes =
                    moveToTrash ? moveToTrash(std::span<const TrashMoveItem>(batch), stillProved)
                                : std::vector<TrashMoveOutcome>{TrashMoveOutcome(
                                      std::make_error_code(std::errc::function_not_supported))};
                for (size_t i = 0; i < batch.size(); ++i) {
                    if (!going || i >= outcomes.size() ||
                        outcomes[i].error == platform::replacedEntryError()) {
                        ++total.skipped;
                    } else if (outcomes[i].error) {
                        ++total.skipped;
                        total.failed = true;
                        report(moveFailure(target.name(), outcomes[i], home_));
                        going = false;
                    } else {
                        ++total.moved;
                        total.estimatedBytes += batchCandidates[i]->bytes;
                    }
                }
                batch.clear();
                batchCandidates.clear();
                batchLevels.clear();
                openedBefore = held.opened();
            }
            if (!last)
                tell(target, handledBefore + static_cast<int64_t>(handled), false);
            return going;
        };
        tell(target, handledBefore, false);

        for (size_t position = 0; position < candidates.size(); ++position) {
            const CacheCandidate& candidate = candidates[position];
            const int64_t remaining = static_cast<int64_t>(candidates.size() - position);

            if (position % busyCheckInterval == 0) {
                const std::optional<std::string> processes = commands ? commands() : std::nullopt;
                if (!processes || platform::trimmed(*processes).empty() ||
                    target.isBusy(*processes)) {
                    // What the batch holds passed the check before this one.
                    const bool going = moveBatch(position, true);
                    total.skipped += remaining;
                    if (going)
                        report(std::string(target.name()) + ": skipped remaining files. " +
                               std::string(target.description()));
                    break;
                }
            }

            if (candidate.components.empty() || !isUsableComponent(candidate.components.back())) {
                ++total.skipped;
                continue;
            }
            const std::span<const std::string> components(candidate.components);
            chain.resize(rootLength);
            chain.insert(chain.end(), components.begin(), components.end() - 1);
            std::optional<HeldChain::Levels> levels =
                held.hold(chain, rootLength, candidate.parents.identities());
            if (!levels) {
                ++total.skipped;
                continue;
            }
            batch.push_back({levels->back().fd->get(), components.back(),
                             joinedPath(rootPath, components), candidate.stamp});
            batchCandidates.push_back(&candidate);
            batchLevels.push_back(std::move(*levels));
            // Each file holds its info file's descriptor in the Trash, and the levels opened
            // for the batch stay open until it has moved.
            const uint64_t inUse = held.opened() - openedBefore + batch.size() + maximumDepth;
            if ((batch.size() >= batchLimit || inUse >= descriptorBudget) &&
                !moveBatch(position + 1)) {
                total.skipped += remaining - 1;
                break;
            }
        }
        if (!batch.empty())
            (void)moveBatch(candidates.size(), true);
        if (afterTarget)
            afterTarget();
        handledBefore += static_cast<int64_t>(candidates.size());
        tell(target, handledBefore, true);
    }
    return total;
}

CleanupResult CacheCleaner::clean(const std::vector<ScanResult>& results, const Log& log,
                                  const ProgressReport& progress) const {
    return clean(results, defaultCommands, log, CleanupSettings{}, progress);
}

CleanupResult CacheCleaner::clean(const std::vector<ScanResult>& results, const Commands& commands,
                                  const Log& log, const CleanupSettings& settings,
                                  const ProgressReport& progress) const {
    // One Trash for the whole run, that of `home`: its directories are opened and verified once,
    // not per file, and synced once per target, before the cleanup reports its moves.
    const platform::Owner user = owner();
    platform::Trash trash(home_, user.privateGroup);
    std::unique_ptr<CleanupSession> session;
    // A Trash that cannot be opened fails every target's first move, as without a session.
    if (mayScan() && hasSelectedCandidates(results) && !trash.prepare()) {
        const auto stamps =
            std::make_shared<std::unordered_map<FileIdentity, FileStamp, IdentityHash>>(
                stampsOf(results));
        const auto stampOf = [stamps](const platform::ExpectedEntry& entry) {
            const auto found = stamps->find({entry.device, entry.inode});
            return found == stamps->end() ? FileStamp{} : found->second;
        };
        switch (CleanupSession::begin(home_, trash, settings.lockWait, stampOf, session)) {
        case CleanupSession::Start::ready:
            break;
        case CleanupSession::Start::busy: {
            CleanupResult busy;
            for (const ScanResult& result : results)
                if (result.selected)
                    busy.skipped += static_cast<int64_t>(result.candidates.size());
            busy.anotherCleanupRunning = true;
            return busy;
        }
        case CleanupSession::Start::failed:
            // No lock or no journal: no move may start.
            return cleanTargets(
                results, commands,
                [](int, const std::string&, const std::string&, const FileStamp&) {
                    return TrashMoveOutcome(std::make_error_code(std::errc::no_lock_available));
                },
                log, {}, user, progress);
        }
    }
    return cleanTargets(
        results, commands, moveInto(trash), log,
        [&] {
            trash.sync();
            if (session)
                session->sync();
        },
        user, progress);
}

void CacheCleaner::settleLeftovers() const {
    if (mayScan())
        CleanupSession::settle(home_, std::chrono::milliseconds(0));
}

std::optional<std::string> CacheCleaner::defaultCommands() {
    // `/bin/ps -axww -o comm=` on the Mac; see platform/ProcessList.h for Linux.
    return platform::runningCommands(CommandOutput::read);
}

namespace {

// The whole proved stamp but the change time, which the rename itself sets.
platform::ExpectedEntry expectedEntry(const FileStamp& stamp) {
    return {
        stamp.identity.device, stamp.identity.inode,
        platform::ExpectedEntry::Content{stamp.size, {stamp.modifiedSeconds, stamp.modifiedNanos}}};
}

TrashMoveOutcome moveWith(platform::Trash& trash, int directoryFd, const std::string& name,
                          const std::string& path, const FileStamp& expected) {
    const std::error_code error = trash.move(directoryFd, name, path, expectedEntry(expected));
    if (!error)
        return {};
    return {error, trash.failedDirectory()};
}

} // namespace

TrashMoveOutcome CacheCleaner::MoveToTrash::operator()(int directoryFd, const std::string& name,
                                                       const std::string& path,
                                                       const FileStamp& expected) const {
    if (one_)
        return one_(directoryFd, name, path, expected);
    if (!batch_)
        return TrashMoveOutcome(std::make_error_code(std::errc::function_not_supported));
    const TrashMoveItem item{directoryFd, name, path, expected};
    std::vector<TrashMoveOutcome> outcomes =
        batch_(std::span<const TrashMoveItem>(&item, 1), StillProved());
    return outcomes.empty() ? TrashMoveOutcome(std::make_error_code(std::errc::io_error))
                            : outcomes.front();
}

std::vector<TrashMoveOutcome>
CacheCleaner::MoveToTrash::operator()(std::span<const TrashMoveItem> items,
                                      const StillProved& stillProved) const {
    if (batch_)
        return batch_(items, stillProved);
    std::vector<TrashMoveOutcome> outcomes;
    for (size_t i = 0; i < items.size(); ++i) {
        const TrashMoveItem& item = items[i];
        if (stillProved && !stillProved(i)) {
            outcomes.emplace_back(platform::replacedEntryError());
            continue;
        }
        outcomes.push_back(
            one_ ? one_(item.directoryFd, item.name, item.path, item.expected)
                 : TrashMoveOutcome(std::make_error_code(std::errc::function_not_supported)));
        if (outcomes.back().error && outcomes.back().error != platform::replacedEntryError())
            break;
    }
    return outcomes;
}

CacheCleaner::MoveToTrash CacheCleaner::moveInto(platform::Trash& trash) {
    return MoveToTrash::batched([&trash](std::span<const TrashMoveItem> items,
                                         const MoveToTrash::StillProved& stillProved) {
        std::vector<platform::TrashMove> moves;
        moves.reserve(items.size());
        for (const TrashMoveItem& item : items)
            moves.push_back({item.directoryFd, item.name, item.path, expectedEntry(item.expected)});
        const std::vector<std::error_code> errors = trash.moveAll(moves, stillProved);
        std::vector<TrashMoveOutcome> outcomes;
        outcomes.reserve(errors.size());
        for (const std::error_code& error : errors)
            outcomes.emplace_back(error, error && error != platform::replacedEntryError()
                                             ? trash.failedDirectory()
                                             : std::string());
        return outcomes;
    });
}

TrashMoveOutcome CacheCleaner::defaultMoveToTrash(int directoryFd, const std::string& name,
                                                  const std::string& path,
                                                  const FileStamp& expected) {
    platform::Trash trash;
    return moveWith(trash, directoryFd, name, path, expected);
}

} // namespace zuz
