#include "engine/PutBack.h"

#include "engine/CacheCleaner.h"
#include "engine/CleanupSession.h"
#include "engine/HomeChain.h"
#include "platform/Trash.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace zuz {
namespace {

using platform::UniqueFd;

bool mayPutBack() {
    return ::getuid() != 0 && ::getuid() == ::geteuid();
}

TrashKey keyOf(const platform::Trash& trash) {
    return {trash.identity().device, trash.identity().inode};
}

bool isPending(const JournalMove& move) {
    return move.state == JournalMove::State::moved && move.putBack == JournalMove::Return::none;
}

// The last cleanup into `trash` that moved anything: one that moved nothing has nothing to
// undo, and does not hide the one before it.
const JournalCleanup* lastCleanup(const std::vector<JournalCleanup>& cleanups,
                                  const TrashKey& trash) {
    for (auto it = cleanups.rbegin(); it != cleanups.rend(); ++it)
        if (it->trash == trash && !it->movedEntries().empty())
            return &*it;
    return nullptr;
}

platform::TrashClaim claimOf(const JournalMove& move) {
    const FileStamp& stamp = move.stamp;
    return {move.entry,
            move.infoInode,
            move.infoModified,
            move.originalPath,
            {stamp.identity.device, stamp.identity.inode,
             platform::ExpectedEntry::Content{stamp.size,
                                              {stamp.modifiedSeconds, stamp.modifiedNanos}}}};
}

std::vector<std::string> split(std::string_view path) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        const size_t end = std::min(path.find('/', start), path.size());
        parts.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Where a recorded path lies: a cache's root below home, and the components below that root
// (the file's name last).
struct Place {
    CacheTarget target = CacheTarget::afterEffects;
    std::vector<std::string> root;
    std::vector<std::string> below;
};

std::optional<Place> placeOf(const std::string& path, const std::string& home) {
    for (const CacheTarget target : CacheTarget::allCases()) {
        auto root = target.root(home);
        if (!root)
            continue;
        std::string rootPath = home == "/" ? "" : home;
        for (const std::string& component : *root)
            rootPath += "/" + component;
        if (path.size() <= rootPath.size() + 1 || !path.starts_with(rootPath) ||
            path[rootPath.size()] != '/')
            continue;
        Place place{target, std::move(*root),
                    split(std::string_view(path).substr(rootPath.size() + 1))};
        if (!std::all_of(place.below.begin(), place.below.end(),
                         [](const std::string& name) { return isUsableComponent(name); }))
            return std::nullopt;
        return place;
    }
    return std::nullopt;
}

// The directories from home down to a file's place, opened and held, then proved as one chain.
class PlaceChain {
public:
    PlaceChain(const std::string& home, const platform::Owner& owner)
        : home_(home), owner_(owner) {}

    // The held directory that is to hold the file, or -1 when the chain is not the user's alone,
    // the cache root is gone, or a directory below it could not be made.
    int open(const Place& place) {
        levels_.clear();
        auto home = openHome(home_, owner_, volume_);
        if (!home)
            return -1;
        levels_.push_back({std::move(home->first), {}, home->second});
        for (const std::string& component : place.root)
            if (!descend(component, chainRootComponent, false))
                return -1;
        for (size_t i = 0; i + 1 < place.below.size(); ++i)
            if (!descend(place.below[i], chainDefault, true))
                return -1;
        std::vector<ChainLevel> proof(levels_.size());
        for (size_t i = 0; i < levels_.size(); ++i)
            proof[i] = {levels_[i].fd.get(), levels_[i].name.c_str(), levels_[i].identity,
                        static_cast<int32_t>(i) - 1};
        return proveChain(volume_, home_, proof, chainDefault) ? levels_.back().fd.get() : -1;
    }

private:
    struct Level {
        UniqueFd fd;
        std::string name;
        FileIdentity identity;
    };

    // A directory below the cache root that is missing is made again: mode 0777 less the
    // user's umask, as any program of theirs would make it; then opened and held to the same
    // rule as one that was there.
    bool descend(const std::string& name, unsigned flags, bool mayCreate) {
        const int parent = levels_.back().fd.get();
        auto opened = openTrustedChild(parent, name, volume_, flags);
        struct stat st {};
        if (!opened && mayCreate &&
            ::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT &&
            ::mkdirat(parent, name.c_str(), 0777) == 0)
            opened = openTrustedChild(parent, name, volume_, flags);
        if (!opened)
            return false;
        levels_.push_back({std::move(opened->first), name, opened->second});
        return true;
    }

    const std::string& home_;
    const platform::Owner& owner_;
    HomeVolume volume_;
    std::vector<Level> levels_;
};

std::string grouped(int64_t count) {
    std::string digits = std::to_string(count < 0 ? -count : count);
    for (size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, ",");
    return count < 0 ? "-" + digits : digits;
}

std::string files(int64_t count) {
    return grouped(count) + (count == 1 ? " file" : " files");
}

} // namespace

PutBack::PutBack(std::string home) : home_(CacheCleaner(std::move(home)).home()) {}

std::optional<PutBackPlan> PutBack::plan() const {
    if (!mayPutBack())
        return std::nullopt;
    const std::vector<JournalCleanup> cleanups = journal::read(home_);
    // Nothing is opened (or made) in the Trash for a journal that has nothing to put back.
    const bool anyPending = std::any_of(cleanups.begin(), cleanups.end(), [](const auto& cleanup) {
        return std::any_of(cleanup.moves.begin(), cleanup.moves.end(), isPending);
    });
    if (!anyPending)
        return std::nullopt;
    platform::Trash trash(home_);
    if (trash.prepare())
        return std::nullopt;
    const JournalCleanup* cleanup = lastCleanup(cleanups, keyOf(trash));
    if (!cleanup)
        return std::nullopt;
    PutBackPlan plan{cleanup->id, 0, {}};
    for (const JournalMove* move : cleanup->movedEntries()) {
        if (!isPending(*move) || !trash.holds(claimOf(*move)))
            continue;
        ++plan.files;
        if (const auto place = placeOf(move->originalPath, home_);
            place &&
            std::find(plan.caches.begin(), plan.caches.end(), place->target) == plan.caches.end())
            plan.caches.push_back(place->target);
    }
    if (plan.files == 0)
        return std::nullopt;
    // In the table's order, as every scan and report names them.
    const auto all = CacheTarget::allCases();
    std::sort(plan.caches.begin(), plan.caches.end(), [&](CacheTarget a, CacheTarget b) {
        return std::find(all.begin(), all.end(), a) < std::find(all.begin(), all.end(), b);
    });
    return plan;
}

PutBackResult PutBack::run(std::chrono::milliseconds wait) const {
    PutBackResult result;
    if (!mayPutBack()) {
        result.nothingToDo = true;
        return result;
    }
    const platform::Owner owner = CacheCleaner(home_).owner();
    platform::Trash trash(home_, owner.privateGroup);
    std::unique_ptr<CleanupSession> session;
    if (trash.prepare()) {
        result.failed = true;
        return result;
    }
    switch (CleanupSession::beginPutBack(home_, trash, wait, session)) {
    case CleanupSession::Start::ready:
        break;
    case CleanupSession::Start::busy:
        result.anotherCleanupRunning = true;
        return result;
    case CleanupSession::Start::failed:
        result.failed = true;
        return result;
    }
    // Read again under the lock: a Put Back that ran meanwhile has marked what it did.
    const std::vector<JournalCleanup> cleanups = session->journal();
    const JournalCleanup* cleanup = lastCleanup(cleanups, keyOf(trash));
    if (!cleanup) {
        result.nothingToDo = true;
        return result;
    }
    PlaceChain chain(home_, owner);
    bool tried = false;
    for (const JournalMove* move : cleanup->movedEntries()) {
        if (!isPending(*move))
            continue;
        tried = true;
        const platform::TrashClaim claim = claimOf(*move);
        NotPutBack::Reason reason = NotPutBack::Reason::notInTrash;
        bool back = false;
        if (!trash.holds(claim)) {
            // Checked first, so that a file that is gone makes no directory again.
            (void)trash.putBack(claim, -1, {});
        } else if (const auto place = placeOf(move->originalPath, home_); !place) {
            reason = NotPutBack::Reason::refused;
        } else if (const int directory = chain.open(*place); directory < 0) {
            reason = NotPutBack::Reason::refused;
        } else {
            switch (trash.putBack(claim, directory, place->below.back())) {
            case platform::PutBackState::putBack:
                back = true;
                break;
            case platform::PutBackState::notInTrash:
                reason = NotPutBack::Reason::notInTrash;
                break;
            case platform::PutBackState::nameTaken:
                reason = NotPutBack::Reason::nameTaken;
                break;
            case platform::PutBackState::failed:
                reason = NotPutBack::Reason::failed;
                break;
            }
        }
        if (back)
            ++result.putBack;
        else
            result.notPutBack.push_back({move->originalPath, reason});
        // A mark that is lost only lets a later Put Back look at this entry again.
        (void)session->writer().putBack(cleanup->id, move->sequence, back);
    }
    (void)trash.sync();
    (void)session->sync();
    result.nothingToDo = !tried;
    return result;
}

std::string putBackOutcomeText(const PutBackResult& result) {
    if (result.anotherCleanupRunning)
        return "Another cleanup is running. Nothing was put back.";
    if (result.failed)
        return "Put Back failed: the Trash or the journal could not be opened. Nothing was put "
               "back.";
    if (result.nothingToDo)
        return "Nothing to put back.";
    int64_t gone = 0;
    for (const NotPutBack& entry : result.notPutBack)
        if (entry.reason == NotPutBack::Reason::notInTrash)
            ++gone;
    const int64_t stayed = static_cast<int64_t>(result.notPutBack.size()) - gone;
    std::string text = "Put back " + files(result.putBack);
    if (gone > 0)
        text += "; " + grouped(gone) + (gone == 1 ? " was" : " were") + " no longer in the Trash";
    if (stayed > 0)
        text += "; " + grouped(stayed) + " stayed in the Trash";
    return text + ".";
}

std::string notPutBackText(const NotPutBack& entry) {
    const char* why = "";
    switch (entry.reason) {
    case NotPutBack::Reason::notInTrash:
        why = "no longer in the Trash";
        break;
    case NotPutBack::Reason::nameTaken:
        why = "its name is taken; it stays in the Trash";
        break;
    case NotPutBack::Reason::refused:
        why = "its folder is missing or not yours alone; it stays in the Trash";
        break;
    case NotPutBack::Reason::failed:
        why = "the move failed; it stays in the Trash";
        break;
    }
    return "Not put back: " + entry.originalPath + " (" + why + ").";
}

std::string putBackQuestion(const PutBackPlan& plan) {
    return "Put back " + files(plan.files) + " to " +
           (plan.files == 1 ? "its place" : "their places") + "?";
}

std::string putBackCachesText(const PutBackPlan& plan) {
    std::string text;
    for (size_t i = 0; i < plan.caches.size(); ++i) {
        if (i > 0)
            text += i + 1 == plan.caches.size() ? " and " : ", ";
        text += plan.caches[i].name();
    }
    return text;
}

} // namespace zuz
