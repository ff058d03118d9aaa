#include "engine/CacheCleaner.h"
#include "engine/CleanupSession.h"
#include "engine/HomeChain.h"
#include "platform/ProcessList.h"
#include "platform/Profile.h"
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
// one directory share the held chain (and files of sibling directories its common part), but
// every file's chain is proved again before its move, as the scanner proves it before each
// listing: a no-follow status of the home path, then a status of each level's name inside its
// held parent, compared with the identities the scan recorded and with the rule that no one but
// the user may write the directory.
class CacheCleaner::HeldChain {
public:
    HeldChain(const CacheCleaner& cleaner, const platform::Owner& owner)
        : cleaner_(cleaner), owner_(owner) {}

    // The descriptor of the directory at the end of `components` (relative to home; the first
    // `rootLength` are the target's fixed root), when the chain still is `parents`; else -1.
    int prove(std::span<const std::string> components, size_t rootLength,
              std::span<const FileIdentity> parents) {
        if (!cleaner_.mayScan() || parents.size() != components.size() + 1)
            return -1;
        if (!holdHome(parents[0]))
            return -1;
        for (size_t i = 0; i < components.size(); ++i) {
            const std::string& component = components[i];
            const size_t level = i + 1;
            if (level < levels_.size() && levels_[level].name == component &&
                levels_[level].identity == parents[level])
                continue;
            levels_.resize(level);
            auto opened = openTrustedChild(levels_.back().fd.get(), component, volume_,
                                           i < rootLength ? chainRootComponent : chainDefault);
            if (!opened || opened->second != parents[level])
                return -1;
            levels_.push_back({std::move(opened->first), component, parents[level]});
        }
        levels_.resize(components.size() + 1);
        return chainUnchanged() ? levels_.back().fd.get() : -1;
    }

    const HomeVolume& volume() const { return volume_; }

private:
    struct Level {
        UniqueFd fd;
        std::string name; // inside the parent level; empty for the home directory
        FileIdentity identity;
    };

    bool holdHome(const FileIdentity& recorded) {
        if (!levels_.empty() && levels_[0].identity == recorded)
            return true;
        levels_.clear();
        auto home = openHome(cleaner_.home_, owner_, volume_);
        if (!home || home->second != recorded)
            return false;
        levels_.push_back({std::move(home->first), {}, recorded});
        return true;
    }

    // The home path names the held home directory, and each recorded name inside a held
    // directory names the next held one, which still only the user may write.
    bool chainUnchanged() {
        proof_.resize(levels_.size());
        for (size_t i = 0; i < levels_.size(); ++i)
            proof_[i] = {levels_[i].fd.get(), levels_[i].name.c_str(), levels_[i].identity,
                         static_cast<int32_t>(i) - 1};
        return proveChain(volume_, cleaner_.home_, proof_, chainDefault);
    }

    const CacheCleaner& cleaner_;
    const platform::Owner owner_;
    HomeVolume volume_;
    std::vector<Level> levels_; // home, the root's components, then the file's directories
    std::vector<ChainLevel> proof_;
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

        for (size_t position = 0; position < candidates.size(); ++position) {
            const CacheCandidate& candidate = candidates[position];
            const int64_t remaining = static_cast<int64_t>(candidates.size() - position);
            tell(target, handledBefore + static_cast<int64_t>(position), false);

            if (position % busyCheckInterval == 0) {
                const std::optional<std::string> processes = commands ? commands() : std::nullopt;
                if (!processes || platform::trimmed(*processes).empty() ||
                    target.isBusy(*processes)) {
                    total.skipped += remaining;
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
            const std::string& name = components.back();
            chain.resize(rootLength);
            chain.insert(chain.end(), components.begin(), components.end() - 1);
            const int directoryFd = held.prove(chain, rootLength, candidate.parents.identities());
            if (directoryFd < 0) {
                ++total.skipped;
                continue;
            }

            // The file's last status, in the directory just proved; the move names the same
            // directory and name, so nothing is resolved again in between.
            const auto status = platform::statusAt(directoryFd, name.c_str());
            if (!status || !stillTheScannedFile(*status, candidate, held.volume(), cutoff)) {
                ++total.skipped;
                continue;
            }

            const TrashMoveOutcome outcome =
                moveToTrash
                    ? moveToTrash(directoryFd, name, joinedPath(rootPath, components),
                                  candidate.stamp)
                    : TrashMoveOutcome(std::make_error_code(std::errc::function_not_supported));
            if (outcome.error == platform::replacedEntryError()) {
                ++total.skipped;
                continue;
            }
            if (outcome.error) {
                total.skipped += remaining;
                total.failed = true;
                report(moveFailure(target.name(), outcome, home_));
                break;
            }
            ++total.moved;
            total.estimatedBytes += candidate.bytes;
        }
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

CacheCleaner::MoveToTrash CacheCleaner::moveInto(platform::Trash& trash) {
    return [&trash](int directoryFd, const std::string& name, const std::string& path,
                    const FileStamp& expected) {
        return moveWith(trash, directoryFd, name, path, expected);
    };
}

TrashMoveOutcome CacheCleaner::defaultMoveToTrash(int directoryFd, const std::string& name,
                                                  const std::string& path,
                                                  const FileStamp& expected) {
    platform::Trash trash;
    return moveWith(trash, directoryFd, name, path, expected);
}

} // namespace zuz
