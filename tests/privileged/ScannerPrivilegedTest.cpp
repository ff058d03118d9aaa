// Fixtures that need root: mounts, file attributes, other owners. The engine itself always runs
// as an ordinary user in a child process.
#include "engine/CacheCleaner.h"
#include "platform/UniqueFd.h"
#include "support/CacheRoots.h"
#include "support/RandomCacheTree.h"
#include "support/ScanDescription.h"
#include "support/TempHome.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <poll.h>
#include <string>
#include <sys/fanotify.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using zuz::CacheCleaner;
using zuz::CacheTarget;
using zuz::test::cacheRoot;
using zuz::test::rootParent;
using zuz::test::TestUser;
using zuz::test::wheelLeaf;

const std::string xcodeRoot = cacheRoot(CacheTarget::xcode);
const std::string pipRoot = cacheRoot(CacheTarget::pip);

// "limited" or "complete", then the candidates' paths, sorted, one per line.
std::string describe(const zuz::ScanResult& result) {
    std::vector<std::string> names;
    for (const auto& candidate : result.candidates) {
        std::string joined;
        for (const std::string& component : candidate.components)
            joined += (joined.empty() ? "" : "/") + component;
        names.push_back(joined);
    }
    std::sort(names.begin(), names.end());
    std::string text = result.limited ? "limited\n" : "complete\n";
    for (const std::string& name : names)
        text += name + "\n";
    return text;
}

void chownTree(const std::string& path, const TestUser& user) {
    ASSERT_EQ(::lchown(path.c_str(), user.uid, user.gid), 0);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path))
        ASSERT_EQ(::lchown(entry.path().c_str(), user.uid, user.gid), 0) << entry.path();
}

std::optional<std::string> scanAs(const TestUser& user, const std::string& home,
                                  CacheTarget target) {
    return zuz::test::runAsUser(user, [&] { return describe(CacheCleaner(home).scan(target)); });
}

// Unmounts on the way out, before the temporary home is removed.
class Mount {
public:
    explicit Mount(std::string path) : path_(std::move(path)) {}
    Mount(const Mount&) = delete;
    Mount& operator=(const Mount&) = delete;
    ~Mount() {
        if (mounted_)
            ::umount2(path_.c_str(), MNT_DETACH);
    }
    bool tmpfs(const TestUser& user) {
        const std::string options = "size=4m,mode=0700,uid=" + std::to_string(user.uid) +
                                    ",gid=" + std::to_string(user.gid);
        mounted_ = ::mount("zuz-test", path_.c_str(), "tmpfs", 0, options.c_str()) == 0;
        return mounted_;
    }

private:
    std::string path_;
    bool mounted_ = false;
};

TEST(PrivilegedScan, MountPointInsideTheTreeIsSkippedSilently) {
    TestUser user{};
    ZUZ_REQUIRE_ROOT(user);
    zuz::test::TempHome home;
    home.writeFile(xcodeRoot + "ABC/x.pcm");
    home.makeDirs(xcodeRoot + "MNT");
    chownTree(home.path(), user);
    Mount mount(home.path(xcodeRoot + "MNT"));
    if (!mount.tmpfs(user))
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    home.writeFile(xcodeRoot + "MNT/y.pcm");
    chownTree(home.path(xcodeRoot + "MNT"), user);

    EXPECT_EQ(scanAs(user, home.path(), CacheTarget::xcode), "complete\nABC/x.pcm\n");
}

TEST(PrivilegedScan, CacheRootOnAnotherDeviceGivesNothing) {
    TestUser user{};
    ZUZ_REQUIRE_ROOT(user);
    zuz::test::TempHome home;
    home.makeDirs(xcodeRoot);
    chownTree(home.path(), user);
    Mount mount(home.path(xcodeRoot));
    if (!mount.tmpfs(user))
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    home.writeFile(xcodeRoot + "ABC/x.pcm");
    chownTree(home.path(xcodeRoot), user);

    EXPECT_EQ(scanAs(user, home.path(), CacheTarget::xcode), "complete\n");
}

// Clears the flags again so that the temporary home can be removed.
class Attributes {
public:
    explicit Attributes(std::string path) : path_(std::move(path)) {}
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;
    ~Attributes() { set(0); }
    bool set(int flags) {
        zuz::platform::UniqueFd fd(::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        int current = 0;
        if (!fd || ::ioctl(fd.get(), FS_IOC_GETFLAGS, &current) != 0)
            return false;
        current = (current & ~(FS_IMMUTABLE_FL | FS_APPEND_FL)) | flags;
        return ::ioctl(fd.get(), FS_IOC_SETFLAGS, &current) == 0;
    }

private:
    std::string path_;
};

bool attributesReported(const std::string& path, uint64_t attribute) {
    struct statx stx {};
    return ::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &stx) == 0 &&
           (stx.stx_attributes_mask & attribute) != 0 && (stx.stx_attributes & attribute) != 0;
}

TEST(PrivilegedScan, ImmutableAndAppendOnlyFilesAreNotCandidates) {
    TestUser user{};
    ZUZ_REQUIRE_ROOT(user);
    zuz::test::TempHome home;
    const std::string locked = home.writeFile(xcodeRoot + "ABC/locked.pcm");
    const std::string append = home.writeFile(xcodeRoot + "ABC/append.pcm");
    home.writeFile(xcodeRoot + "ABC/plain.pcm");
    chownTree(home.path(), user);
    Attributes lockedFlags(locked), appendFlags(append);
    if (!lockedFlags.set(FS_IMMUTABLE_FL) || !appendFlags.set(FS_APPEND_FL))
        GTEST_SKIP() << "the file system of " << home.path()
                     << " does not take the immutable and append-only attributes";
    if (!attributesReported(locked, STATX_ATTR_IMMUTABLE) ||
        !attributesReported(append, STATX_ATTR_APPEND))
        GTEST_SKIP() << "statx does not report the attributes on this file system";

    EXPECT_EQ(scanAs(user, home.path(), CacheTarget::xcode), "complete\nABC/plain.pcm\n");
}

TEST(PrivilegedScan, EntriesOfOtherOwnersAreSkippedSilently) {
    TestUser user{};
    ZUZ_REQUIRE_ROOT(user);
    zuz::test::TempHome home;
    home.writeFile(xcodeRoot + "ABC/mine.pcm");
    const std::string foreignFile = home.writeFile(xcodeRoot + "ABC/root.pcm");
    home.writeFile(xcodeRoot + "ROOT/x.pcm");
    home.writeFile(pipRoot + "aa/bb/cc/" + wheelLeaf + "/x.whl");
    chownTree(home.path(), user);
    ASSERT_EQ(::chown(foreignFile.c_str(), 0, 0), 0);
    ASSERT_EQ(::chown(home.path(xcodeRoot + "ROOT").c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(home.path(xcodeRoot + "ROOT").c_str(), 0755), 0);
    // A cache root that belongs to someone else gives nothing at all.
    ASSERT_EQ(::chown(home.path(rootParent(CacheTarget::pip)).c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(home.path(rootParent(CacheTarget::pip)).c_str(), 0755), 0);

    EXPECT_EQ(scanAs(user, home.path(), CacheTarget::xcode), "complete\nABC/mine.pcm\n");
    EXPECT_EQ(scanAs(user, home.path(), CacheTarget::pip), "complete\n");
}

// Holds every open of one directory until `onFirstOpen` has run, through fanotify's permission
// events, so that a change lands between a scanner's open of the directory and its listing. The
// listener is a child process, not a thread: the scanner is forked next, and a fork beside a
// running thread can inherit a lock that thread holds.
class OpenGate {
public:
    OpenGate(const std::string& directory, const std::function<bool()>& onFirstOpen) {
        zuz::platform::UniqueFd fanotify(
            ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC));
        int fds[2];
        if (!fanotify ||
            ::fanotify_mark(fanotify.get(), FAN_MARK_ADD, FAN_OPEN_PERM | FAN_ONDIR, AT_FDCWD,
                            directory.c_str()) != 0 ||
            ::pipe2(fds, O_CLOEXEC) != 0) {
            error_ = errno;
            return;
        }
        zuz::platform::UniqueFd stopRead(fds[0]);
        stop_.reset(fds[1]);
        pid_ = ::fork();
        if (pid_ == 0) {
            stop_.reset();
            int outcome = 1; // nothing held
            pollfd watched[2] = {{fanotify.get(), POLLIN, 0}, {stopRead.get(), POLLIN, 0}};
            while (::poll(watched, 2, -1) > 0 && watched[1].revents == 0) {
                alignas(fanotify_event_metadata) char buffer[4096];
                const ssize_t length = ::read(fanotify.get(), buffer, sizeof buffer);
                auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
                for (ssize_t left = length; FAN_EVENT_OK(event, left);
                     event = FAN_EVENT_NEXT(event, left)) {
                    if (outcome == 1)
                        outcome = onFirstOpen() ? 0 : 2;
                    const fanotify_response allow{event->fd, FAN_ALLOW};
                    (void)!::write(fanotify.get(), &allow, sizeof allow);
                    ::close(event->fd);
                }
            }
            ::_exit(outcome);
        }
        if (pid_ < 0) {
            error_ = errno;
            pid_ = 0;
        }
    }
    OpenGate(const OpenGate&) = delete;
    OpenGate& operator=(const OpenGate&) = delete;
    ~OpenGate() { finish(); }

    bool armed() const { return pid_ > 0; }
    int error() const { return error_; }

    // Stops the listener, which lets any open still held through: 0 when it held an open and
    // `onFirstOpen` succeeded, 1 when nothing was opened, 2 when `onFirstOpen` failed.
    int finish() {
        if (pid_ <= 0)
            return -1;
        stop_.reset();
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    zuz::platform::UniqueFd stop_;
    pid_t pid_ = 0;
    int error_ = 0;
};

// A chain directory moved out of the cache after a directory below it was opened and before it
// is listed: the chain proof catches it, so nothing below is reported and the result is limited,
// on one thread and on the pool alike.
TEST(PrivilegedScan, ChainMovedBetweenOpenAndListingIsNotListed) {
    TestUser user{};
    ZUZ_REQUIRE_ROOT(user);
    for (const unsigned workers : {1u, 0u}) {
        SCOPED_TRACE(workers == 1 ? "one thread" : "pool");
        zuz::test::TempHome home;
        home.writeFile(pipRoot + "aa/bb/cc/" + wheelLeaf + "/kept.whl");
        home.writeFile(pipRoot + "ab/cd/ef/" + wheelLeaf + "/moved.whl");
        home.makeDirs("elsewhere");
        chownTree(home.path(), user);
        const std::string from = home.path(pipRoot + "ab");
        const std::string to = home.path("elsewhere/ab");
        OpenGate gate(home.path(pipRoot + "ab/cd"),
                      [&] { return ::rename(from.c_str(), to.c_str()) == 0; });
        if (!gate.armed())
            GTEST_SKIP() << "no fanotify permission events here: " << std::strerror(gate.error());

        const auto found = zuz::test::runAsUser(user, [&] {
            return describe(CacheCleaner(home.path(), zuz::ScanOptions{.workers = workers})
                                .scan(CacheTarget::pip));
        });
        EXPECT_EQ(gate.finish(), 0) << "the scanner's open was not held, or the move failed";
        EXPECT_EQ(found, "limited\naa/bb/cc/" + wheelLeaf + "/kept.whl\n");
    }
}

// Runs `body` in a child with the given real and effective user IDs.
std::optional<std::string> runWithIds(uid_t real, uid_t effective, gid_t gid,
                                      const std::function<std::string()>& body) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return std::nullopt;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        if (::setresgid(gid, gid, gid) != 0 || ::setresuid(real, effective, effective) != 0)
            ::_exit(120);
        const std::string text = body();
        if (::write(fds[1], text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            ::_exit(121);
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return std::nullopt;
    return text;
}

TEST(PrivilegedScan, RootOrMixedUserIdsScanNothing) {
    TestUser user{};
    ZUZ_REQUIRE_ROOT(user);
    zuz::test::TempHome home;
    home.writeFile(xcodeRoot + "ABC/x.pcm");
    const auto everything = [&] {
        std::string text;
        for (const auto& result : CacheCleaner(home.path()).scan())
            text += describe(result);
        return text;
    };
    // As root, over a tree root owns.
    EXPECT_EQ(everything(), "complete\ncomplete\ncomplete\n");

    chownTree(home.path(), user);
    EXPECT_EQ(zuz::test::runAsUser(user, everything), "complete\ncomplete\nABC/x.pcm\ncomplete\n");
    // Real user ID of the owner, effective ID of another user (a set-user-ID start).
    EXPECT_EQ(runWithIds(user.uid, 0, user.gid, everything), "complete\ncomplete\ncomplete\n");
    EXPECT_EQ(runWithIds(user.uid, user.uid + 1, user.gid, everything),
              "complete\ncomplete\ncomplete\n");
}

// Random trees with directories and files of another owner mixed in: the walk on the pool of
// threads gives what the depth-first walk gives, whatever the budget.
TEST(PrivilegedScan, RandomTreesWithForeignEntriesGiveTheDepthFirstResults) {
    TestUser user{};
    ZUZ_REQUIRE_ROOT(user);
    int foreignSkipsSeen = 0;
    for (uint64_t seed = 1; seed <= 15; ++seed) {
        zuz::test::TempHome home;
        zuz::test::RandomTreeOptions options;
        options.owner = std::pair{user.uid, user.gid};
        options.foreignEntries = true;
        const auto tree = zuz::test::buildRandomCacheTrees(home.path(), seed, options);
        const int64_t largest = std::max({tree.entries[0], tree.entries[1], tree.entries[2]});
        for (const int64_t budget :
             {CacheCleaner::maximumEntries, largest / 2 + 1, largest / 5 + 1}) {
            const auto compared = zuz::test::runAsUser(user, [&] {
                const auto walk = [&](unsigned workers) {
                    return zuz::test::describeScan(
                        CacheCleaner(home.path(),
                                     zuz::ScanOptions{.workers = workers, .entryBudget = budget})
                            .scan());
                };
                const std::string sequential = walk(1);
                for (const unsigned workers : {3u, 0u}) {
                    const std::string pooled = walk(workers);
                    if (pooled != sequential)
                        return "differ with " + std::to_string(workers) + " workers\n" +
                               sequential + "---\n" + pooled;
                }
                return "same\n" + sequential;
            });
            ASSERT_TRUE(compared);
            EXPECT_EQ(compared->substr(0, 5), "same\n")
                << "seed " << seed << ", budget " << budget << ":\n"
                << *compared;
        }
        // Some foreign entry had a name the walk would have taken.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(
                 home.path(), std::filesystem::directory_options::skip_permission_denied)) {
            struct stat st {};
            if (::lstat(entry.path().c_str(), &st) == 0 && st.st_uid == 65534)
                ++foreignSkipsSeen;
        }
        zuz::test::unlockRandomTree(tree);
    }
    EXPECT_GT(foreignSkipsSeen, 10);
}

} // namespace
