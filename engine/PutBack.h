#pragma once

// Put Back of the last cleanup: every file it moved that is still in the Trash goes back to its
// original place, each move proved as the cleanup proves its moves. The entry in Trash/files
// must be the file the journal recorded (device, inode, a single link, size, modification
// time); the directories from the home down to its place must be the user's by the rules of the
// scan (HomeChain.h), proved once more right before the move; the original name must be free
// (the rename never replaces). A directory below the cache root that is gone is made again with
// the user's umask; the cache root itself never is. Each entry put back, or not, is marked in
// the journal, so that no second Put Back tries it again.

#include "engine/CacheTarget.h"
#include "engine/Journal.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zuz {

// What a Put Back would do now.
struct PutBackPlan {
    std::string cleanupId;
    // The entries still in the Trash, which a Put Back would move.
    int64_t files = 0;
    // The caches they came from, in the order of CacheTarget::allCases().
    std::vector<CacheTarget> caches;
};

// One file of the cleanup that was not put back, and why.
struct NotPutBack {
    enum class Reason {
        notInTrash, // emptied, restored, or replaced by another file of the same name
        nameTaken,  // something has its original name
        refused,    // its directory is gone with the cache root, or not the user's alone
        failed,     // the rename failed
    };
    std::string originalPath;
    Reason reason = Reason::notInTrash;
};

struct PutBackResult {
    int64_t putBack = 0;
    std::vector<NotPutBack> notPutBack;
    // Another cleanup or Put Back into the same Trash was running: nothing was tried.
    bool anotherCleanupRunning = false;
    // No cleanup with files to put back, no lock, no journal: nothing was tried.
    bool nothingToDo = false;
    bool failed = false;
};

class PutBack {
public:
    // The Put Back of the user whose home directory is `home` (the default: the user's).
    explicit PutBack(std::string home = {});

    // The cleanup a Put Back would undo, with entries still in the Trash; nothing when there is
    // none, or when only root or a process with differing user IDs asks.
    std::optional<PutBackPlan> plan() const;

    // Puts back the latest cleanup's files, under the cleanup lock (waiting up to `wait` for a
    // running cleanup to end). Files not put back are named in the result, in journal order.
    PutBackResult run(std::chrono::milliseconds wait = std::chrono::milliseconds(2000)) const;

private:
    std::string home_;
};

// "Put back 2,345 files; 3 were no longer in the Trash." and its variants.
std::string putBackOutcomeText(const PutBackResult& result);
// One log line per file not put back: "Not put back: PATH (no longer in the Trash)."
std::string notPutBackText(const NotPutBack& entry);
// "Put back 2,345 files to their places?" and its single form.
std::string putBackQuestion(const PutBackPlan& plan);
// The caches by name, joined: "pip Wheel Cache and Clang Module Cache".
std::string putBackCachesText(const PutBackPlan& plan);

} // namespace zuz
