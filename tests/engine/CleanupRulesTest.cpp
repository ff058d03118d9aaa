// The rules the scan and the cleanup share (engine/HomeChain.h), each held to a case that breaks
// when the rule is weakened: the chain's proof before every move, the component rule, the age
// cutoff to the nanosecond, the whole stamp after the move, and the predicates on crafted
// statuses for what only root could set up on disk (mount IDs, append-only files, owners).
#include "engine/CacheCleaner.h"
#include "engine/HomeChain.h"
#include "platform/Trash.h"
#include "support/CacheRoots.h"
#include "support/TempHome.h"
#include "support/TrashContents.h"

#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <set>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace zuz;
using platform::FileStatus;
using platform::Timestamp;
using test::TempHome;

const std::string xcodeDir = test::cacheRoot(CacheTarget::xcode) + "ABC";

std::optional<std::string> idle() {
    return std::string("/sbin/init\n");
}

class CleanupRules : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() == 0)
            GTEST_SKIP() << "the cache engine refuses user ID 0; run as an ordinary user";
        ::unsetenv("XDG_DATA_HOME");
    }

    ScanResult scanXcode(const CacheCleaner& cleaner) const {
        ScanResult result = cleaner.scan(CacheTarget::xcode);
        result.selected = true;
        return result;
    }

    // A candidate for `relative` (below the xcode root) as a scan would record it, whatever its
    // name: the identities of every directory from home down, and the file's stamp.
    CacheCandidate craft(const std::vector<std::string>& components) const {
        CacheCandidate candidate;
        candidate.components = components;
        std::string path = home.path();
        std::vector<FileIdentity> parents = {identityOf(*platform::statusOfPath(path))};
        std::vector<std::string> chain = *CacheTarget(CacheTarget::xcode).root(home.path());
        chain.insert(chain.end(), components.begin(), components.end() - 1);
        for (const std::string& component : chain) {
            path += "/" + component;
            parents.push_back(identityOf(*platform::statusOfPath(path)));
        }
        candidate.parents = parents;
        const auto status = platform::statusOfPath(path + "/" + components.back());
        candidate.stamp = {identityOf(*status),      status->size,
                           status->modified.seconds, status->modified.nanos,
                           status->changed.seconds,  status->changed.nanos};
        candidate.bytes = static_cast<uint64_t>(status->blocks) * 512;
        return candidate;
    }

    TempHome home;
};

// The held chain is proved again before each move, not only when it is opened: a chain directory
// that others may write after the first of three moves stops the other two.
TEST_F(CleanupRules, ChainIsProvedAgainBeforeEveryMove) {
    const std::vector<std::string> changed = {xcodeDir, test::rootParent(CacheTarget::xcode)};
    for (const std::string& directory : changed) {
        SCOPED_TRACE(directory);
        TempHome h;
        for (int i = 0; i < 3; ++i)
            h.writeFile(xcodeDir + "/f" + std::to_string(i) + ".pcm", 10);
        const CacheCleaner cleaner(h.path());
        ScanResult result = cleaner.scan(CacheTarget::xcode);
        result.selected = true;
        ASSERT_EQ(result.candidates.size(), 3u);
        int moves = 0;
        const CleanupResult outcome = cleaner.clean(
            {result}, idle,
            [&](int, const std::string&, const std::string&, const FileStamp&) {
                if (++moves == 1) {
                    EXPECT_EQ(::chmod(h.path(directory).c_str(), 0777), 0);
                }
                return TrashMoveOutcome{};
            },
            nullptr);
        EXPECT_EQ(moves, 1);
        EXPECT_EQ(outcome.moved, 1);
        EXPECT_EQ(outcome.skipped, 2);
    }
}

// A hidden name is never a cache file's, nor a directory on its way: the scan does not list them,
// and a cleanup handed one (a result from elsewhere) skips it.
TEST_F(CleanupRules, HiddenNamesAreNeitherScannedNorMoved) {
    home.writeFile(xcodeDir + "/visible.pcm", 10);
    home.writeFile(xcodeDir + "/.hidden.pcm", 10);
    home.writeFile(xcodeDir + "/.dir/inside.pcm", 10);
    home.writeFile(test::cacheRoot(CacheTarget::xcode) + ".top/inside.pcm", 10);
    const CacheCleaner cleaner(home.path());
    for (const unsigned workers : {1u, 0u}) {
        const ScanResult scanned =
            CacheCleaner(home.path(), {workers, 30000, {}}).scan(CacheTarget::xcode);
        ASSERT_EQ(scanned.candidates.size(), 1u);
        EXPECT_EQ(scanned.candidates[0].components,
                  (std::vector<std::string>{"ABC", "visible.pcm"}));
    }

    const std::vector<std::vector<std::string>> hidden = {
        {"ABC", ".hidden.pcm"}, {"ABC", ".dir", "inside.pcm"}, {".top", "inside.pcm"}};
    for (const auto& components : hidden) {
        SCOPED_TRACE(components.back());
        ScanResult result{CacheTarget::xcode, {craft(components)}, false, true};
        std::vector<std::string> moved;
        const CleanupResult outcome = cleaner.clean(
            {result}, idle,
            [&](int, const std::string& name, const std::string&, const FileStamp&) {
                moved.push_back(name);
                return TrashMoveOutcome{};
            },
            nullptr);
        EXPECT_THAT(moved, testing::IsEmpty());
        EXPECT_EQ(outcome.skipped, 1);
    }
    // The same making of a candidate, for a visible name, does move: the refusals above are the
    // component rule's.
    ScanResult visible{CacheTarget::xcode, {craft({"ABC", "visible.pcm"})}, false, true};
    EXPECT_EQ(cleaner
                  .clean(
                      {visible}, idle,
                      [](int, const std::string&, const std::string&, const FileStamp&) {
                          return TrashMoveOutcome{};
                      },
                      nullptr)
                  .moved,
              1);
}

// Old enough means modified strictly before the cutoff, to the nanosecond, in the scan and again
// in the cleanup; whole seconds against a fractional cutoff would let a file pass up to a second
// early.
TEST_F(CleanupRules, AgeCutoffIsStrictToTheNanosecond) {
    const Timestamp now{static_cast<int64_t>(::time(nullptr)), 500000000};
    const int64_t cutoffSeconds = now.seconds - static_cast<int64_t>(CacheCleaner::minimumAge);
    struct Case {
        const char* name;
        int64_t nanos;
        bool old;
    };
    const std::vector<Case> cases = {{"before.pcm", 499999999, true},
                                     {"at.pcm", 500000000, false},
                                     {"after.pcm", 500000001, false},
                                     {"sameSecond.pcm", 700000000, false},
                                     {"earlierInTheSecond.pcm", 100000000, true}};
    for (const Case& c : cases) {
        const std::string path = home.writeFile(xcodeDir + "/" + c.name, 10);
        const timespec times[2] = {{cutoffSeconds, c.nanos}, {cutoffSeconds, c.nanos}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    const auto pinned = [](Timestamp at) {
        return [at] {
            return at;
        };
    };
    std::set<std::string> expected;
    for (const Case& c : cases)
        if (c.old)
            expected.insert(c.name);
    for (const unsigned workers : {1u, 0u}) {
        const ScanResult result =
            CacheCleaner(home.path(), {workers, 30000, pinned(now)}).scan(CacheTarget::xcode);
        std::set<std::string> found;
        for (const CacheCandidate& candidate : result.candidates)
            found.insert(candidate.components.back());
        EXPECT_EQ(found, expected) << workers << " workers";
    }

    // Scanned a second later, cleaned at `now`: the cleanup's own test takes the same ones.
    ScanResult later =
        scanXcode(CacheCleaner(home.path(), {1, 30000, pinned({now.seconds + 1, now.nanos})}));
    ASSERT_EQ(later.candidates.size(), cases.size());
    std::set<std::string> moved;
    const CleanupResult outcome =
        CacheCleaner(home.path(), {1, 30000, pinned(now)})
            .clean(
                {later}, idle,
                [&](int, const std::string& name, const std::string&, const FileStamp&) {
                    moved.insert(name);
                    return TrashMoveOutcome{};
                },
                nullptr);
    EXPECT_EQ(moved, expected);
    EXPECT_EQ(outcome.skipped, static_cast<int64_t>(cases.size() - expected.size()));
}

// The entry that reached the Trash is compared with the whole proved stamp: one that gained a
// second link (or changed) between the cleanup's last status and the rename goes back where it
// was and counts as skipped; the next file still moves.
TEST_F(CleanupRules, FileChangedJustBeforeTheRenameGoesBack) {
#ifndef ZUZ_TRASH_FOLLOWS_HOME
    GTEST_SKIP() << "the system Trash here ignores the home directory";
#endif
    struct Case {
        const char* label;
        std::function<void(int dirFd, const std::string& name)> change;
    };
    const std::vector<Case> cases = {
        {"a second link",
         [](int dirFd, const std::string& name) {
             ASSERT_EQ(::linkat(dirFd, name.c_str(), dirFd, "second-link", 0), 0);
         }},
        {"grown",
         [](int dirFd, const std::string& name) {
             const int fd = ::openat(dirFd, name.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
             ASSERT_GE(fd, 0);
             ASSERT_EQ(::write(fd, "x", 1), 1);
             ::close(fd);
         }},
        {"modified",
         [](int dirFd, const std::string& name) {
             const timespec times[2] = {{UTIME_OMIT, 0}, {1000000, 0}};
             ASSERT_EQ(::utimensat(dirFd, name.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempHome h;
        const std::string first = h.writeFile(xcodeDir + "/a.pcm", 10);
        h.writeFile(xcodeDir + "/b.pcm", 10);
        const CacheCleaner cleaner(h.path());
        ScanResult result = cleaner.scan(CacheTarget::xcode);
        result.selected = true;
        ASSERT_EQ(result.candidates.size(), 2u);
        const uint64_t inode = platform::statusOfPath(first)->inode;
        platform::Trash trash(h.path());
        const CacheCleaner::MoveToTrash move = CacheCleaner::moveInto(trash);
        bool changed = false;
        const CleanupResult outcome = cleaner.clean(
            {result}, idle,
            [&](int dirFd, const std::string& name, const std::string& path,
                const FileStamp& expected) {
                if (name == "a.pcm") {
                    c.change(dirFd, name);
                    changed = true;
                }
                return move(dirFd, name, path, expected);
            },
            nullptr);
        EXPECT_TRUE(changed);
        EXPECT_EQ(outcome.moved, 1);
        EXPECT_EQ(outcome.skipped, 1);
        const auto back = platform::statusOfPath(first);
        ASSERT_TRUE(back) << "the changed file is back in place";
        EXPECT_EQ(back->inode, inode);
        const auto entries = test::trashEntries(h.path(".local/share/Trash"));
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].name, "b.pcm");
        EXPECT_TRUE(test::trashConsistent(h.path(".local/share/Trash")));
    }
}

// Writes `text` to `path`; false when that fails.
bool writeProcFile(const std::string& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool done = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return done;
}

// Runs `body` in a child in a user and mount namespace of its own, as the same user ID (mapped to
// itself), so that it may bind-mount without root. Gives the body's text, or nothing with
// `why` set when the system allows no such namespace.
std::optional<std::string> inOwnMountNamespace(const std::function<std::string()>& body,
                                               std::string& why) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return std::nullopt;
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ends[0]);
        std::string text;
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            text = "unshare: " + std::string(std::strerror(errno));
        else if (!writeProcFile("/proc/self/setgroups", "deny") ||
                 !writeProcFile("/proc/self/uid_map",
                                std::to_string(uid) + " " + std::to_string(uid) + " 1\n") ||
                 !writeProcFile("/proc/self/gid_map",
                                std::to_string(gid) + " " + std::to_string(gid) + " 1\n"))
            text = "cannot map the user ID";
        else if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            text = "cannot make the mounts private";
        else
            text = "ran:" + body();
        (void)!::write(ends[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(ends[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; pid > 0 && (n = ::read(ends[0], buffer, sizeof buffer)) != 0;) {
        if (n > 0)
            text.append(buffer, static_cast<size_t>(n));
        else if (errno != EINTR)
            break;
    }
    ::close(ends[0]);
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return std::nullopt;
    if (!text.starts_with("ran:")) {
        why = text;
        return std::nullopt;
    }
    return text.substr(4);
}

// The mount rule without root, in a namespace of the test's own: documents bind-mounted into a
// cache tree share its device but not its mount, so the scan does not enter them (and is not
// limited); a cache directory bind-mounted over itself after the scan (same device and inode)
// has its files skipped.
TEST_F(CleanupRules, BindMountsAreOtherMountsWithoutRootToo) {
    home.writeFile(xcodeDir + "/cache.pcm", 10);
    home.writeFile(test::cacheRoot(CacheTarget::xcode) + "ZZZ/placeholder.pcm", 10);
    home.writeFile("Documents/papers/paper.pcm", 10);
    home.writeFile(test::cacheRoot(CacheTarget::xcode) + "DEF/moved.pcm", 10);
    std::string why;
    const auto outcome = inOwnMountNamespace(
        [&]() -> std::string {
            const std::string zzz = home.path(test::cacheRoot(CacheTarget::xcode) + "ZZZ");
            if (::mount(home.path("Documents/papers").c_str(), zzz.c_str(), nullptr, MS_BIND,
                        nullptr) != 0)
                return "bind mount failed";
            const CacheCleaner cleaner(home.path());
            std::string text;
            for (const unsigned workers : {1u, 0u}) {
                const ScanResult result =
                    CacheCleaner(home.path(), {workers, 30000, {}}).scan(CacheTarget::xcode);
                text += "scan" + std::to_string(workers) + (result.limited ? " limited:" : ":");
                std::set<std::string> names;
                for (const CacheCandidate& candidate : result.candidates)
                    names.insert(candidate.components.back());
                for (const std::string& name : names)
                    text += " " + name;
                text += "\n";
            }
            ScanResult result = cleaner.scan(CacheTarget::xcode);
            result.selected = true;
            const std::string def = home.path(test::cacheRoot(CacheTarget::xcode) + "DEF");
            if (::mount(def.c_str(), def.c_str(), nullptr, MS_BIND, nullptr) != 0)
                return "second bind mount failed";
            std::set<std::string> moved;
            cleaner.clean(
                {result}, idle,
                [&](int, const std::string& name, const std::string&, const FileStamp&) {
                    moved.insert(name);
                    return TrashMoveOutcome{};
                },
                nullptr);
            text += "moved:";
            for (const std::string& name : moved)
                text += " " + name;
            return text;
        },
        why);
    if (!outcome)
        GTEST_SKIP() << "no user namespace for an ordinary user here (" << why
                     << "); the privileged suite covers bind mounts";
    EXPECT_EQ(*outcome, "scan1: cache.pcm moved.pcm\n"
                        "scan0: cache.pcm moved.pcm\n"
                        "moved: cache.pcm");
}

// The predicates on statuses no ordinary user can make on disk: another mount with the same
// device (a bind mount), an append-only or immutable file, another owner, and the write rules for
// group and others.
TEST(ChainPredicates, VolumeOwnerAndFileRules) {
    const platform::Owner owner{1000, 1000};
    const HomeVolume volume{owner, 42, 7};
    FileStatus directory;
    directory.device = 42;
    directory.mount = 7;
    directory.owner = 1000;
    directory.group = 1000;
    directory.mode = S_IFDIR | 0755;
    FileStatus file = directory;
    file.mode = S_IFREG | 0644;
    file.linkCount = 1;
    file.blocks = 8;
    file.modified = {100, 0};
    const Timestamp cutoff{200, 0};

    struct Case {
        const char* label;
        std::function<void(FileStatus&)> change;
        bool trusted; // as a directory
        bool offered; // as a file
    };
    const std::vector<Case> cases = {
        {"as made", [](FileStatus&) {}, true, true},
        {"another mount of the device", [](FileStatus& s) { s.mount = 8; }, false, false},
        {"another device", [](FileStatus& s) { s.device = 43; }, false, false},
        {"another owner", [](FileStatus& s) { s.owner = 1001; }, false, false},
        {"append-only or immutable", [](FileStatus& s) { s.locked = true; }, true, false},
        {"two links", [](FileStatus& s) { s.linkCount = 2; }, true, false},
        {"no blocks", [](FileStatus& s) { s.blocks = 0; }, true, false},
        {"modified at the cutoff",
         [](FileStatus& s) {
             s.modified = {200, 0};
         },
         true, false},
        {"modified 1 ns before",
         [](FileStatus& s) {
             s.modified = {199, 999999999};
         },
         true, true},
        {"private group may write", [](FileStatus& s) { s.mode |= S_IWGRP; }, true, true},
        {"another group may write",
         [](FileStatus& s) {
             s.mode |= S_IWGRP;
             s.group = 1001;
         },
         false, true},
        {"another group may write, sticky",
         [](FileStatus& s) {
             s.mode |= S_IWGRP | S_ISVTX;
             s.group = 1001;
         },
         true, true},
        {"others may write", [](FileStatus& s) { s.mode |= S_IWOTH; }, false, true},
        {"others may write, sticky", [](FileStatus& s) { s.mode |= S_IWOTH | S_ISVTX; }, true,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FileStatus d = directory;
        FileStatus f = file;
        c.change(d);
        c.change(f);
        EXPECT_EQ(volume.trusts(d), c.trusted);
        EXPECT_EQ(volume.offers(f, cutoff), c.offered);
        EXPECT_FALSE(volume.trusts(f)) << "a file is no directory";
    }

    // Without a private group (none, or the lookup failed) group write counts as another's.
    FileStatus groupWritable = directory;
    groupWritable.mode |= S_IWGRP;
    EXPECT_FALSE((HomeVolume{{1000, std::nullopt}, 42, 7}.trusts(groupWritable)));
}

} // namespace
