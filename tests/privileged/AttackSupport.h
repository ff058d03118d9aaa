#pragma once

// Fixtures of the attack-and-fault suite: root builds a home for the test user, the engine runs
// as that user, and root may change the tree while the engine waits between scan and cleanup.

#include "engine/CacheCleaner.h"
#include "platform/Profile.h"
#include "support/CacheRoots.h"
#include "support/TempHome.h"

#include <array>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

namespace zuz::test::attack {

// Relative paths of the three cache roots, without a trailing "/", as the build's profile puts
// them.
inline std::string withoutSlash(std::string path) {
    path.pop_back();
    return path;
}
inline const std::string afterEffectsRoot = withoutSlash(cacheRoot(CacheTarget::afterEffects));
inline const std::string xcodeRoot = withoutSlash(cacheRoot(CacheTarget::xcode));
inline const std::string pipRoot = withoutSlash(cacheRoot(CacheTarget::pip));
inline constexpr const char* trashPath = ".local/share/Trash";

// A home directory owned by the test user, built as root.
class UserHome {
public:
    explicit UserHome(const TestUser& user);
    // Over an existing directory (a mount point, say) instead of a fresh one.
    UserHome(const TestUser& user, std::string path);

    const std::string& path() const { return path_; }
    std::string path(const std::string& relative) const { return path_ + "/" + relative; }
    std::string trash() const { return path(trashPath); }
    const TestUser& user() const { return user_; }

    void makeDirs(const std::string& relative) const;
    // `size` bytes of real data, access and modification time `ageDays` ago.
    std::string writeFile(const std::string& relative, size_t size = 4096,
                          double ageDays = 30) const;
    // A copy with the same length and the same access and modification times.
    void copyFile(const std::string& from, const std::string& to) const;
    // Gives everything in the home (not following links) to the test user.
    void handOver() const;

    // The standard tree: three Xcode modules in two directories (ABC/victim.pcm, ABC/second.pcm,
    // DEF/bystander.pcm), one pip wheel, one After Effects frame, a young module that is no
    // candidate, and a document outside the caches. Five candidates in all.
    void buildStandardTree() const;

private:
    std::optional<TempHome> owned_;
    std::string path_;
    TestUser user_;
};

inline constexpr int standardCandidates = 5;

// What the engine did, as the test user.
struct EngineRun {
    std::array<size_t, 3> candidates{};
    std::array<bool, 3> limited{};
    CleanupResult result;
    std::vector<std::string> log;
    std::string problem; // set when the run itself went wrong

    size_t candidateTotal() const { return candidates[0] + candidates[1] + candidates[2]; }
};

// Every target that has candidates reports the failure once: with the Linux profile the system's
// reason and the Trash directory, home shown as "~"; with the Mac's its one text.
inline std::vector<std::string> failedEverywhere(const std::string& reason,
                                                 const std::string& directory) {
    const bool mac = platform::buildProfile() == platform::Profile::macOS;
    std::vector<std::string> messages;
    for (const std::string& target :
         {std::string("After Effects Disk Cache"),
          std::string(CacheTarget(CacheTarget::xcode).name()), std::string("pip Wheel Cache")})
        messages.push_back(target + ": Trash move failed" +
                           (mac ? "" : ": " + reason + " (" + directory + ")") +
                           ". Remaining files skipped.");
    return messages;
}

// A process list with no program that uses any cache.
std::optional<std::string> idleProcessList();

struct EngineOptions {
    // Runs as root while the engine waits between its scan and its cleanup.
    std::function<void()> betweenScanAndClean;
    CacheCleaner::Commands commands = idleProcessList;
    // Clean with the default process list (CacheCleaner::clean(results, log)).
    bool defaultCleanup = false;
};

// Scans every target as the test user, selects every result, runs the root step, cleans into
// the Trash of `home` and reports back. Nothing when the child could not run.
std::optional<EngineRun> scanAndClean(const UserHome& home, const EngineOptions& options = {});

// Every entry that is not a directory under the given roots (not following links, the Trash
// left out), as it is now.
struct Entry {
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
};
std::vector<Entry> inventory(const UserHome& home);

// Nothing outside the caches moved or changed, nothing was deleted: every entry is at its path
// unchanged, or, when it lay inside a cache tree, in the Trash's files/ with the same inode and
// an info file whose Path= is exactly its old path; and the Trash holds no file without its info
// file or info file without its file, apart from `orphans`.
::testing::AssertionResult nothingLost(const UserHome& home, const std::vector<Entry>& before,
                                       const std::set<std::string>& orphans = {});

// Moved files in the Trash.
size_t trashedFiles(const UserHome& home);

// The user and group nobody: another user than the test user.
inline constexpr uid_t nobody = 65534;

// A process that exchanges ABC of the Xcode root with a symbolic link beside it to
// Documents/proj, as `uid`, as fast as it can, until it is stopped. It counts its exchanges in
// shared memory.
class ExchangeLoop {
public:
    ExchangeLoop(const UserHome& home, uid_t uid, gid_t gid);
    ExchangeLoop(const ExchangeLoop&) = delete;
    ExchangeLoop& operator=(const ExchangeLoop&) = delete;
    ~ExchangeLoop() { stop(); }

    // Waits for the loop itself, not for a time: true once it has made `exchanges` exchanges.
    bool running(long exchanges) const;
    long exchanges() const;
    void stop();

    // Puts ABC back in its place after a loop stopped at an odd count, and removes the link.
    static void undo(const UserHome& home);

private:
    pid_t pid_ = -1;
    std::atomic<long>* count_ = nullptr;
};

// Anyone may pass through the home and the chain of the Xcode root, as on a shared machine; the
// root itself stays the user's.
void openXcodeChain(const UserHome& home);

// `count` one-byte files `stem`<i>`extension` in `dir` (made with its parents), thirty days old,
// written as the calling process: from inside runAsUser, a large tree without a chown per file.
// False at the first file that cannot be written.
bool writeOldFiles(const std::string& dir, int count, const std::string& stem,
                   const std::string& extension);

// Mounts a tmpfs at `path` for the test user; unmounted (lazily) on destruction.
class TmpfsMount {
public:
    TmpfsMount(const std::string& path, const TestUser& user, const std::string& size = "4m");
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;
    ~TmpfsMount();
    bool mounted() const { return mounted_; }
    void unmount();
    std::string error() const { return error_; }

private:
    std::string path_;
    bool mounted_ = false;
    std::string error_;
};

// Sets or clears inode flags (FS_IMMUTABLE_FL, FS_APPEND_FL); false where unsupported.
bool setInodeFlags(const std::string& path, int flags, bool on);

// The test program's own mount namespace, so that no mount made by a test is seen outside it.
// Registered for every test of the program.
class PrivateMounts : public ::testing::Environment {
public:
    void SetUp() override;
};

} // namespace zuz::test::attack
