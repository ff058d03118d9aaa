#include "engine/CacheCleaner.h"
#include "platform/ProcessList.h"
#include "platform/Text.h"
#include "platform/Trash.h"
#include "system/CommandOutput.h"

#include <chrono>
#include <string_view>

namespace zuz {
namespace {

// The process list is read before the 1st, 26th, 51st ... file of each target.
constexpr size_t busyCheckInterval = 25;

double secondsSinceEpoch() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

// A file re-checked right before its move must still be the very file the scan recorded and
// still meet every candidate rule; the tests run in this order.
bool stillTheScannedFile(const platform::FileStatus& status, const CacheCandidate& candidate,
                         uint32_t uid, double cutoff) {
    const FileStamp& stamp = candidate.stamp;
    return status.owner == uid && status.device == stamp.identity.device &&
           status.isRegularFile() && status.linkCount == 1 && !status.locked && status.blocks > 0 &&
           cutoff > static_cast<double>(status.modified.seconds) &&
           status.inode == stamp.identity.inode && status.size == stamp.size &&
           status.modified.seconds == stamp.modifiedSeconds &&
           status.modified.nanos == stamp.modifiedNanos &&
           status.changed.seconds == stamp.changedSeconds &&
           status.changed.nanos == stamp.changedNanos;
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

CleanupResult CacheCleaner::clean(const std::vector<ScanResult>& results, const Commands& commands,
                                  const MoveToTrash& moveToTrash, const Log& log) const {
    const double cutoff = secondsSinceEpoch() - minimumAge;
    CleanupResult total;
    const auto report = [&](std::string message) {
        if (log)
            log(message);
    };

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
            continue;
        }
        std::vector<std::string> chain = *root;
        const size_t rootLength = chain.size();
        const std::string rootPath = joinedPath(home_, chain);

        for (size_t position = 0; position < candidates.size(); ++position) {
            const CacheCandidate& candidate = candidates[position];
            const int64_t remaining = static_cast<int64_t>(candidates.size() - position);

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

            if (candidate.components.empty()) {
                ++total.skipped;
                continue;
            }
            const std::span<const std::string> components(candidate.components);
            chain.resize(rootLength);
            chain.insert(chain.end(), components.begin(), components.end() - 1);
            const auto identities = parentIdentities(chain, rootLength);
            if (!identities || *identities != candidate.parents) {
                ++total.skipped;
                continue;
            }

            const std::string path = joinedPath(rootPath, components);
            const auto status = metadata(path);
            if (!status || !stillTheScannedFile(*status, candidate, uid_, cutoff)) {
                ++total.skipped;
                continue;
            }

            if (!moveToTrash || moveToTrash(path)) {
                total.skipped += remaining;
                report(std::string(target.name()) +
                       ": Trash move failed. Remaining files skipped.");
                break;
            }
            ++total.moved;
            total.estimatedBytes += candidate.bytes;
        }
    }
    return total;
}

CleanupResult CacheCleaner::clean(const std::vector<ScanResult>& results, const Log& log) const {
    // One Trash for the whole run, that of `home`: its directories are opened and verified once,
    // not per file.
    platform::Trash trash(home_);
    return clean(
        results, defaultCommands, [&](const std::string& path) { return trash.move(path); }, log);
}

std::optional<std::string> CacheCleaner::defaultCommands() {
    // `/bin/ps -axww -o comm=` on the Mac; see platform/ProcessList.h for Linux.
    return platform::runningCommands(CommandOutput::read);
}

std::error_code CacheCleaner::defaultMoveToTrash(const std::string& path) {
    return platform::moveToTrash(path);
}

} // namespace zuz
