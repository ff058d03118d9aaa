// What a worker of the pool does with one directory: open it, prove its chain, list it.
#include "engine/ParallelWalk.h"
#include "engine/ScanCandidate.h"
#include "platform/System.h"

#include <unistd.h>

namespace zuz {

using platform::UniqueFd;

// Runs from run() before any helper thread exists, so it changes the shared counters without the
// lock. A target whose root cannot be opened counts as finished here, and if that holds for every
// target, run() starts no helpers.
void CacheCleaner::ParallelWalk::start(Target& target) {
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
    target.estimate.found(0, 1);
    Task task;
    task.target = &target;
    task.node = target.root.get();
    // The root goes into the queue already open: its task has no parent or name, which open()
    // would need to open it itself.
    task.opened = std::move(root);
    target.pending.push(std::move(task));
    ++pendingCount_;
}

// Goes down from the home directory one component at a time, opening each relative to the
// descriptor of the one before. The result is null as soon as one step fails; otherwise it heads
// the linked chain of parents that proveChains() climbs later.
auto CacheCleaner::ParallelWalk::openRoot(Target& target) -> std::shared_ptr<const Directory> {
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
        current = std::make_shared<const Directory>(std::move(current), std::move(opened->first),
                                                    component, opened->second, false, open_);
    }
    return current;
}

std::optional<std::pair<UniqueFd, FileIdentity>>
CacheCleaner::ParallelWalk::openChild(const HomeVolume& volume, const Directory& parent,
                                      std::string_view name, unsigned flags) {
    return openTrustedChild(parent.fd.get(), name, volume, flags);
}

// `directories` runs parallel to `tasks`; null entries and tasks already proven are passed over.
// The ancestors of the others are gathered once each, proven in one call per volume, and a task
// whose parent turned out changed loses its directory before list() can read it.
void CacheCleaner::ParallelWalk::proveChains(
    std::span<Task> tasks, std::span<std::shared_ptr<const Directory>> directories,
    Proof& proof) const {
    using Level = Proof::Level;
    std::vector<Level>& levels = proof.levels;
    levels.clear();
    for (size_t i = 0; i < tasks.size(); ++i) {
        if (!directories[i] || tasks[i].proven)
            continue;
        // Up to the first level already taken: everything above it was taken with it. The
        // directories of a round are mostly siblings, found last.
        for (const Directory* level = directories[i]->parent.get(); level;
             level = level->parent.get()) {
            // With siblings x and y under A/B, x adds B, then A and what lies above it; y finds B
            // taken and adds nothing.
            if (std::any_of(levels.rbegin(), levels.rend(),
                            [&](const Level& taken) { return taken.directory == level; }))
                break;
            levels.push_back({level, &tasks[i].target->volume});
        }
    }
    // By volume, then parents first.
    const auto before = [](const Level& a, const Level& b) {
        // The order between volumes has no meaning; it just brings the levels of one volume
        // together for the grouping below.
        if (a.volume != b.volume)
            return a.volume < b.volume;
        // The address breaks ties between directories of equal depth, so the binary search for a
        // parent below lands on that very directory and not on a neighbour at its depth.
        return a.directory->depth != b.directory->depth ? a.directory->depth < b.directory->depth
                                                        : a.directory < b.directory;
    };
    std::sort(levels.begin(), levels.end(), before);
    // One proof per target's chains (the levels of one volume), parents first.
    std::vector<const Directory*>& changed = proof.changed;
    changed.clear();
    std::vector<ChainLevel>& chain = proof.chain;
    for (size_t first = 0; first < levels.size();) {
        size_t end = first;
        while (end < levels.size() && levels[end].volume == levels[first].volume)
            ++end;
        const std::span group = std::span(levels).subspan(first, end - first);
        chain.clear();
        for (const Level& level : group) {
            const Directory& directory = *level.directory;
            // An index into this group, not into `levels`; -1 stands for the top of the chain,
            // which has no parent. The search finds the parent because a level is gathered
            // together with those above it.
            int32_t parent = -1;
            if (directory.parent) {
                const Level key{directory.parent.get(), level.volume};
                parent = static_cast<int32_t>(
                    std::lower_bound(group.begin(), group.end(), key, before) - group.begin());
            }
            chain.push_back(
                {directory.fd.get(), directory.name.c_str(), directory.identity, parent});
        }
        if (!proveChain(*levels[first].volume, cleaner_.home_, chain, chainEveryLevel,
                        &proof.marks)) {
            // Mark i belongs to group[i], as `chain` was filled in the group's order.
            for (size_t i = 0; i < group.size(); ++i)
                if (proof.marks[i])
                    changed.push_back(group[i].directory);
        }
        first = end;
    }
    if (changed.empty())
        return;
    // Just the direct parent is looked up, so a change higher up reaches a task through the mark
    // on that parent.
    for (size_t i = 0; i < tasks.size(); ++i) {
        if (directories[i] && !tasks[i].proven &&
            std::find(changed.begin(), changed.end(), directories[i]->parent.get()) !=
                changed.end()) {
            // The merger reads `failed` and reports the target as incomplete. A resumed listing is
            // proven again too, so this can also strike a node whose first part was already
            // replayed.
            tasks[i].node->failed = true;
            directories[i].reset();
        }
    }
}

// Null has two meanings: with `failed` set, the scan becomes incomplete; without it, the entry is
// left out as list() would have left it out, or was recorded in `asFile`.
auto CacheCleaner::ParallelWalk::open(Task& task) const -> std::shared_ptr<const Directory> {
    if (task.opened)
        return std::move(task.opened);
    Target& target = *task.target;
    Node& node = *task.node;
    const Directory& parent = *task.parent;
    if (task.listedAsDirectory) {
        // The listing gave a type but no identity, so there is nothing to compare with: the status
        // is taken from the open descriptor and describes what will really be listed.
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
            // The parent's listing already recorded a child step for this name, so the file
            // travels in the child's node and the merger takes it when it enters that node.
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
        // Reached when the direct open or its status failed though the name is a directory. Noting
        // the identity lets the second attempt below be checked like that of any examined
        // directory.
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

// Runs without the pool's lock and writes its findings into the node as steps, which the merger
// replays in listing order once publish() has marked the node resolved.
void CacheCleaner::ParallelWalk::list(Task& task, const std::shared_ptr<const Directory>& directory,
                                      std::vector<Task>& found, Chain& chain) const {
    Target& target = *task.target;
    Node& node = *task.node;
    // A resumed task brings its reader along and goes on after the last entry it read;
    // `trailingSkipped` and `listed` carry on likewise.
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
    const size_t childrenBefore = node.children.size();
    for (;;) {
        if (granted == 0) {
            granted =
                target.reserve(reservedAtOnce, awaited, foundEntries(target, node, childrenBefore));
            // The merger may have come to this very listing meanwhile: it then goes on as
            // the awaited one, with what is left of the budget.
            // Not past a subdirectory of its own, whose subtree the merger replays first.
            if (granted == 0 && !task.awaited && node.children.empty() &&
                target.waitingFor.load(std::memory_order_acquire) == &node) {
                awaited = true;
                // The merger stored this figure before replaying any entry of this node, so it
                // compares directly with `node.listed`: with 600 units left, the listing stops
                // after 600 entries. The acquire load above makes the figure visible.
                task.limit =
                    std::min(budget_, target.waitingRemaining.load(std::memory_order_relaxed));
                granted = target.reserve(reservedAtOnce, awaited);
            }
            if (granted == 0) {
                // Far enough ahead: the rest waits until the merger reaches it.
                node.trailingSkipped = skipped;
                // What is needed to go on moves into the node, from which resume() builds a new
                // task. Nothing is left of the grant here, so there is nothing to release.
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
        // Spent before the grace check, so that giving back the rest of the grant does not return
        // the unit of the entry in hand.
        --granted;
        if (grace > 0 && --grace == 0)
            waitLikeAnyOther(target, awaited, granted);
        // Unusable entries are counted too, and the count runs on across a pause, so positions
        // follow the listing order.
        const auto position = static_cast<uint32_t>(node.listed++);
        ++skipped;
        if (!isUsableComponent(entry))
            continue;
        path.back().assign(entry);
        const bool directoryAllowed = target.target.allowsDirectory(path);
        const bool fileAllowed = target.target.allowsFile(path);
        if (!directoryAllowed && !fileAllowed)
            continue;
        // No status call here: open() examines the directory once it is open.
        if (directoryAllowed && reader->type() == platform::DirectoryReader::Type::directory) {
            Task& child = addChild(task, directory, node, skipped, position, path.back(), found);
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
            const size_t kept = totalsOnly_ ? node.sizes.size() : node.candidates.size();
            // `skipped` includes the entry itself, hence the minus one. If two entries are passed
            // over and the third is a file, the step holds 2 and the merger charges 2 + 1 units.
            node.steps.push_back({skipped - 1, static_cast<uint32_t>(kept), false});
            skipped = 0;
            if (totalsOnly_) {
                node.sizes.push_back(allocatedBytes(*examined));
            } else {
                if (parents.empty())
                    parents = chain.parents;
                node.candidates.push_back(candidateFor(*examined, path, parents));
            }
        }
    }
    // The steps' charges plus this remainder add up to `node.listed`, so the merger pays for
    // entries that led to nothing as well.
    node.trailingSkipped = skipped;
    target.release(granted);
}

// Estimates the entries waiting in subdirectories found since this call of list() began; earlier
// ones were already told to the estimate. Three new ones after 500 entries count as 1500, or as
// 120 once the estimate says 40 each.
int64_t CacheCleaner::ParallelWalk::foundEntries(const Target& target, const Node& node,
                                                 size_t before) {
    const auto found = static_cast<int64_t>(node.children.size() - before);
    if (found == 0)
        return 0;
    // Before anything of that level is known, each is taken to be as large as this listing so
    // far: a long listing of directories, like a root of thousands, stops early.
    const int64_t each = target.estimate.perDirectory(node.level + 1);
    return found * (each > 0 ? each : node.listed);
}

// The countdown starts at the first subdirectory; later ones find it at zero or more and do not
// restart it.
void CacheCleaner::ParallelWalk::pastSubdirectory(bool awaited, int64_t& grace) {
    if (awaited && grace < 0)
        grace = pastSubdirectoryGrace;
}

// With the grant at zero, the next pass of list() has to reserve again, now without the awaited
// listing's privilege, and may pause.
void CacheCleaner::ParallelWalk::waitLikeAnyOther(Target& target, bool& awaited, int64_t& granted) {
    awaited = false;
    target.release(granted);
    granted = 0;
}

// The returned reference points into `found` and holds until the next child is added, so callers
// fill in the remaining fields at once.
auto CacheCleaner::ParallelWalk::addChild(const Task& task,
                                          const std::shared_ptr<const Directory>& directory,
                                          Node& node, uint32_t& skipped, uint32_t position,
                                          const std::string& name, std::vector<Task>& found) const
    -> Task& {
    node.steps.push_back({skipped - 1, static_cast<uint32_t>(node.children.size()), true});
    skipped = 0;
    node.children.push_back(std::make_unique<Node>());
    node.children.back()->level = node.level + 1;
    Task& child = found.emplace_back();
    child.target = task.target;
    // The node is owned through a pointer, so this address stays valid when `children` grows.
    child.node = node.children.back().get();
    child.key.reserve(task.key.size() + 1);
    child.key = task.key;
    // Keys compare position by position, which gives depth-first order: {4, 8} comes after its
    // parent {4} and before {4, 9} and {5}.
    child.key.push_back(position);
    // Sharing the parent keeps its descriptor open until this child has been opened relative to
    // it.
    child.parent = directory;
    child.name = name;
    child.limit = budget_; // until taken from the queue
    return child;
}

} // namespace zuz
