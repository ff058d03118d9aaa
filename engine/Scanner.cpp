#include "engine/CacheCleaner.h"
#include "engine/HomeChain.h"
#include "engine/ParallelWalk.h"
#include "engine/ScanCandidate.h"
#include "platform/DirectoryReader.h"
#include "platform/System.h"
#include "platform/UniqueFd.h"

#include <span>
#include <unistd.h>

namespace zuz {

using platform::UniqueFd;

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
                          true,
                          countedFiles_,
                          countedBytes_};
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
                if (cleaner_.options_.totalsOnly) {
                    ++countedFiles_;
                    countedBytes_ += allocatedBytes(*found);
                    continue;
                }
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
    int64_t countedFiles_ = 0;
    uint64_t countedBytes_ = 0;
    std::vector<ChainLevel> proof_; // reused for every proof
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
