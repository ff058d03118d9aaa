#include "engine/CacheCleaner.h"
#include "engine/HomeChain.h"
#include "platform/DirectoryReader.h"
#include "platform/UniqueFd.h"

#include <chrono>
#include <unistd.h>

namespace zuz {
namespace {

using platform::FileStatus;
using platform::UniqueFd;

double wallClockSeconds() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

} // namespace

// One scan of one target. Keeps a descriptor for every directory from the home directory down
// to the one being listed, each proven when it was opened. Re-proving a chain then needs only a
// no-follow status of the home path and of each name inside its held parent, compared with the
// recorded identities: the same proof as opening the whole chain again from the home directory,
// with far fewer system calls.
class CacheCleaner::Walk {
public:
    Walk(const CacheCleaner& cleaner, CacheTarget target)
        : cleaner_(cleaner), target_(target), remaining_(maximumEntries),
          cutoff_(wallClockSeconds() - minimumAge) {}

    ScanResult run() {
        if (!openRoot())
            return ScanResult{target_, {}, false, false};
        visitTop();
        const bool limited = incomplete_ || remaining_ == 0;
        return ScanResult{target_, std::move(candidates_), limited, false};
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
        UniqueFd home(::open(cleaner_.home_.c_str(), directoryOpenFlags));
        if (!home)
            return false;
        const auto status = platform::statusOf(home.get());
        if (!status || status->owner != cleaner_.uid_)
            return false;
        volume_ = {cleaner_.uid_, status->device, status->mount};
        parents_.push_back(identityOf(*status));
        levels_.push_back({std::move(home), {}});
        const auto root = target_.root(cleaner_.home_);
        if (!root)
            return false;
        for (const std::string& component : *root) {
            auto opened = openChild(component, isUsableRootComponent);
            if (!opened)
                return false;
            push(std::move(opened->first), component, opened->second);
        }
        return true;
    }

    // Opens `name` inside the deepest held directory and checks what was opened.
    std::optional<std::pair<UniqueFd, FileIdentity>>
    openChild(std::string_view name, bool (*usable)(std::string_view) = isUsableComponent) const {
        if (!usable(name))
            return std::nullopt;
        const std::string terminated(name);
        UniqueFd fd(::openat(levels_.back().fd.get(), terminated.c_str(), directoryOpenFlags));
        if (!fd)
            return std::nullopt;
        const auto status = platform::statusOf(fd.get());
        if (!status || !volume_.trusts(*status))
            return std::nullopt;
        return std::pair{std::move(fd), identityOf(*status)};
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
    bool ancestorsUnchanged() const {
        const auto home = cleaner_.metadata(cleaner_.home_);
        if (!home || !home->isDirectory() || home->owner != cleaner_.uid_ ||
            identityOf(*home) != parents_[0])
            return false;
        for (size_t i = 1; i + 1 < levels_.size(); ++i) {
            const auto status =
                platform::statusAt(levels_[i - 1].fd.get(), levels_[i].name.c_str());
            if (!status || !volume_.trusts(*status) || identityOf(*status) != parents_[i])
                return false;
        }
        return true;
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
            } else if (fileAllowed && isCandidate(*found)) {
                candidates_.push_back(candidateFor(*found));
            }
        }
        path_.pop_back();
    }

    bool isCandidate(const FileStatus& status) const {
        return status.isRegularFile() && status.linkCount == 1 && !status.locked &&
               status.blocks > 0 && cutoff_ > static_cast<double>(status.modified.seconds);
    }

    CacheCandidate candidateFor(const FileStatus& status) const {
        CacheCandidate candidate;
        candidate.components = path_;
        candidate.parents = parents_;
        candidate.stamp.identity = identityOf(status);
        candidate.stamp.size = status.size;
        candidate.stamp.modifiedSeconds = status.modified.seconds;
        candidate.stamp.modifiedNanos = status.modified.nanos;
        candidate.stamp.changedSeconds = status.changed.seconds;
        candidate.stamp.changedNanos = status.changed.nanos;
        candidate.bytes = static_cast<uint64_t>(status.blocks) * 512;
        return candidate;
    }

    const CacheCleaner& cleaner_;
    const CacheTarget target_;
    int64_t remaining_;
    bool incomplete_ = false;
    const double cutoff_;
    HomeVolume volume_;
    std::vector<Level> levels_;         // home, the root's components, then the walked path
    std::vector<FileIdentity> parents_; // identities of `levels_`, in the same order
    std::vector<std::string> path_;     // components relative to the root
    std::vector<CacheCandidate> candidates_;
};

ScanResult CacheCleaner::scan(CacheTarget target) const {
    return Walk(*this, target).run();
}

} // namespace zuz
