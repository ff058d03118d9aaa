// Attacks on the cache trees: changes made between scan and cleanup, mounts, hostile names and
// unreadable directories. Root prepares and changes the tree; the engine runs as the test user.
// Whatever happens, nothing outside the caches moves, nothing is deleted, and every original
// file is in place or in the Trash with its info file.

#include "AttackSupport.h"
#include "support/ScanDescription.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <linux/fs.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace zuz;
using namespace zuz::test;
using namespace zuz::test::attack;

namespace {

const std::string abc = std::string(xcodeRoot) + "/ABC";
// The first two directories of the Xcode root, a link of the chain above it, and what follows.
const std::vector<std::string> xcodeParts = rootComponents(CacheTarget::xcode);
const std::string chainDirectory = xcodeParts.at(0) + "/" + xcodeParts.at(1);
const std::string belowChain = xcodeRoot.substr(chainDirectory.size() + 1) + "/ABC/";
const std::string victim = abc + "/victim.pcm";

struct Mutation {
    const char* name;
    // Moved Xcode modules out of three (victim.pcm, second.pcm, bystander.pcm); the pip wheel
    // and the After Effects frame are moved in every case.
    int xcodeMoved;
    std::function<void(const UserHome&)> apply;
    bool needsInodeFlags = false;
};

void check(bool ok, const std::string& what) {
    if (!ok)
        ADD_FAILURE() << what << ": " << std::strerror(errno);
}

void moveAside(const UserHome& home, const std::string& from, const std::string& to) {
    check(::rename(home.path(from).c_str(), home.path(to).c_str()) == 0, "rename " + from);
}

void makeDir(const UserHome& home, const std::string& relative) {
    check(::mkdir(home.path(relative).c_str(), 0700) == 0, "mkdir " + relative);
    check(::lchown(home.path(relative).c_str(), home.user().uid, home.user().gid) == 0,
          "chown " + relative);
}

void symlinkAsUser(const UserHome& home, const std::string& target, const std::string& link) {
    check(::symlink(target.c_str(), home.path(link).c_str()) == 0, "symlink " + link);
    check(::lchown(home.path(link).c_str(), home.user().uid, home.user().gid) == 0,
          "chown " + link);
}

// A copy of ABC elsewhere with the same names, sizes and times.
void copyModules(const UserHome& home, const std::string& to) {
    makeDir(home, to);
    for (const char* name : {"victim.pcm", "second.pcm", "young.pcm"})
        home.copyFile("Aside/ABC/" + std::string(name), to + "/" + name);
}

const std::vector<Mutation>& mutations() {
    static const std::vector<Mutation> list = {
        {"DirectorySwappedForSymlinkOutside", 1,
         [](const UserHome& home) {
             moveAside(home, abc, "Aside/ABC");
             copyModules(home, "Outside/ABC");
             symlinkAsUser(home, home.path("Outside/ABC"), abc);
         }},
        {"CacheRootSwappedForSymlinkOutside", 0,
         [](const UserHome& home) {
             // The link leads to the very files that were scanned, now outside the chain.
             moveAside(home, xcodeRoot, "Aside/ModuleCache.noindex");
             symlinkAsUser(home, home.path("Aside/ModuleCache.noindex"), xcodeRoot);
         }},
        {"DirectoryReplacedByLookAlikeCopy", 1,
         [](const UserHome& home) {
             moveAside(home, abc, "Aside/ABC");
             copyModules(home, abc);
         }},
        {"DirectoryReplacedByLookAlikeHoldingTheOriginals", 1,
         [](const UserHome& home) {
             moveAside(home, abc, "Aside/ABC");
             makeDir(home, abc);
             for (const char* name : {"victim.pcm", "second.pcm", "young.pcm"})
                 moveAside(home, "Aside/ABC/" + std::string(name), abc + "/" + name);
         }},
        {"FileReplacedByCopyWithSameNameSizeAndTimes", 2,
         [](const UserHome& home) {
             moveAside(home, victim, "Aside/victim.pcm");
             home.copyFile("Aside/victim.pcm", victim);
         }},
        {"FileSwappedForSymlinkToADocument", 2,
         [](const UserHome& home) {
             moveAside(home, victim, "Aside/victim.pcm");
             symlinkAsUser(home, home.path("Documents/report.txt"), victim);
         }},
        {"FileTouchedThenTimeSetBack", 2,
         [](const UserHome& home) {
             struct stat st {};
             check(::lstat(home.path(victim).c_str(), &st) == 0, "stat");
             check(::utimensat(AT_FDCWD, home.path(victim).c_str(), nullptr, 0) == 0, "touch");
             const timespec times[2] = {st.st_atim, st.st_mtim};
             check(::utimensat(AT_FDCWD, home.path(victim).c_str(), times, 0) == 0, "set back");
         }},
        {"HardLinkAdded", 2,
         [](const UserHome& home) {
             check(::link(home.path(victim).c_str(), home.path("Outside/link.pcm").c_str()) == 0,
                   "link");
         }},
        {"HardLinkAddedAndRemovedAgain", 2,
         [](const UserHome& home) {
             check(::link(home.path(victim).c_str(), home.path("Outside/link.pcm").c_str()) == 0,
                   "link");
             check(::unlink(home.path("Outside/link.pcm").c_str()) == 0, "unlink");
         }},
        {"MadeImmutable", 2,
         [](const UserHome& home) {
             check(setInodeFlags(home.path(victim), FS_IMMUTABLE_FL, true), "chattr +i");
         },
         true},
        {"MadeAppendOnly", 2,
         [](const UserHome& home) {
             check(setInodeFlags(home.path(victim), FS_APPEND_FL, true), "chattr +a");
         },
         true},
        {"OwnerChanged", 2,
         [](const UserHome& home) {
             check(::lchown(home.path(victim).c_str(), 65534, 65534) == 0, "chown");
         }},
        {"DirectoryOwnerChanged", 1,
         [](const UserHome& home) {
             check(::lchown(home.path(abc).c_str(), 65534, 65534) == 0, "chown");
         }},
        {"DirectoryLosesSearchPermission", 1,
         [](const UserHome& home) {
             check(::chmod(home.path(abc).c_str(), 0600) == 0, "chmod");
         }},
        {"ChainDirectoryLosesSearchPermission", 0,
         [](const UserHome& home) {
             check(::chmod(home.path(chainDirectory).c_str(), 0600) == 0, "chmod");
         }},
    };
    return list;
}

void PrintTo(const Mutation& mutation, std::ostream* out) {
    *out << mutation.name;
}

class BetweenScanAndCleanup : public ::testing::TestWithParam<Mutation> {};

TEST_P(BetweenScanAndCleanup, MovesOnlyFilesThatAreStillTheScannedOnes) {
    TestUser user{};
    ZUZ_REQUIRE_ROOT(user);
    const Mutation& mutation = GetParam();
    UserHome home(user);
    home.buildStandardTree();

    std::vector<Entry> afterMutation;
    EngineOptions options;
    options.betweenScanAndClean = [&] {
        mutation.apply(home);
        afterMutation = inventory(home);
    };
    if (mutation.needsInodeFlags && !(setInodeFlags(home.path(victim), FS_APPEND_FL, true) &&
                                      setInodeFlags(home.path(victim), FS_APPEND_FL, false)))
        GTEST_SKIP() << "the file system of " << home.path() << " has no inode flags";
    const auto run = scanAndClean(home, options);
    // Whatever the mutation locked goes back to normal before anything else can fail.
    setInodeFlags(home.path(victim), FS_IMMUTABLE_FL | FS_APPEND_FL, false);
    ::chmod(home.path(abc).c_str(), 0700);
    ::chmod(home.path(chainDirectory).c_str(), 0700);
    ASSERT_TRUE(run);
    ASSERT_EQ(run->problem, "");
    EXPECT_EQ(run->candidateTotal(), size_t(standardCandidates));

    EXPECT_TRUE(nothingLost(home, afterMutation));
    EXPECT_EQ(run->result.moved, mutation.xcodeMoved + 2);
    EXPECT_EQ(run->result.skipped, standardCandidates - run->result.moved);
    EXPECT_EQ(trashedFiles(home), size_t(run->result.moved));
    // A file that no longer passes is skipped silently.
    EXPECT_TRUE(run->log.empty()) << run->log.front();
}

INSTANTIATE_TEST_SUITE_P(Attacks, BetweenScanAndCleanup, ::testing::ValuesIn(mutations()),
                         [](const auto& info) { return std::string(info.param.name); });

// The walk on a pool of threads and the depth-first walk, as the test user, on the same tree:
// "same" and the results, or both results.
std::string bothWalks(const UserHome& home) {
    const auto compared = runAsUser(home.user(), [&] {
        const auto walk = [&](unsigned workers) {
            return describeScan(CacheCleaner(home.path(), ScanOptions{.workers = workers}).scan());
        };
        const std::string sequential = walk(1);
        const std::string pooled = walk(0);
        return pooled == sequential ? "same\n" + sequential
                                    : "differ\n" + sequential + "---\n" + pooled;
    });
    return compared.value_or("the test user's run failed");
}

// Each attack's tree, scanned afresh after the change: both walks give the same results.
class BothWalksAfter : public ::testing::TestWithParam<Mutation> {};

TEST_P(BothWalksAfter, GiveTheSameResults) {
    TestUser user{};
    ZUZ_REQUIRE_ROOT(user);
    UserHome home(user);
    home.buildStandardTree();
    GetParam().apply(home);
    const std::string compared = bothWalks(home);
    setInodeFlags(home.path(victim), FS_IMMUTABLE_FL | FS_APPEND_FL, false);
    ::chmod(home.path(abc).c_str(), 0700);
    ::chmod(home.path(chainDirectory).c_str(), 0700);
    EXPECT_EQ(compared.substr(0, 5), "same\n") << compared;
}

INSTANTIATE_TEST_SUITE_P(Attacks, BothWalksAfter, ::testing::ValuesIn(mutations()),
                         [](const auto& info) { return std::string(info.param.name); });

// A tmpfs over a directory of the chain after the scan, holding a look-alike tree of the same
// names: the device check refuses it. Neither the look-alike files nor the hidden originals move.
struct Cover {
    const char* name;
    std::string mountAt;   // relative to the home
    std::string lookAlike; // relative to the mount
    int xcodeMoved;
};

void PrintTo(const Cover& cover, std::ostream* out) {
    *out << cover.name;
}

class CoveredByTmpfs : public ::testing::TestWithParam<Cover> {};

TEST_P(CoveredByTmpfs, NothingOnTheMountOrUnderItMoves) {
    TestUser user{};
    ZUZ_REQUIRE_ROOT(user);
    const Cover& cover = GetParam();
    UserHome home(user);
    home.buildStandardTree();
    const std::vector<Entry> originals = inventory(home);

    std::unique_ptr<TmpfsMount> mount;
    std::vector<Entry> onMount;
    EngineOptions options;
    options.betweenScanAndClean = [&] {
        mount = std::make_unique<TmpfsMount>(home.path(cover.mountAt), user);
        if (!mount->mounted())
            return;
        UserHome covered(user, home.path(cover.mountAt));
        for (const char* name : {"victim.pcm", "second.pcm"})
            covered.writeFile(cover.lookAlike + name);
        covered.handOver();
        onMount = inventory(home);
    };
    const auto run = scanAndClean(home, options);
    ASSERT_TRUE(run);
    if (!mount || !mount->mounted())
        GTEST_SKIP() << "cannot mount a tmpfs: " << (mount ? mount->error() : "");
    EXPECT_TRUE(nothingLost(home, onMount)) << "on the mount";
    EXPECT_EQ(run->result.moved, cover.xcodeMoved + 2);
    mount->unmount();
    EXPECT_TRUE(nothingLost(home, originals)) << "under the mount";
}

INSTANTIATE_TEST_SUITE_P(Attacks, CoveredByTmpfs,
                         ::testing::Values(Cover{"ChainDirectory", chainDirectory, belowChain, 0},
                                           Cover{"CacheRoot", xcodeRoot, "ABC/", 0},
                                           Cover{"ContainingDirectory", abc, "", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TreeAttack, TmpfsMountedInsideACacheTreeIsSkippedWithoutLimitingTheScan) {
    TestUser user{};
    ZUZ_REQUIRE_ROOT(user);
    UserHome home(user);
    home.buildStandardTree();
    // "MNT" passes the Xcode name rule: only the device check keeps the walk off the mount.
    TmpfsMount mount(home.path(std::string(xcodeRoot) + "/MNT"), user);
    if (!mount.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs: " << mount.error();
    UserHome mounted(user, home.path(std::string(xcodeRoot) + "/MNT"));
    mounted.writeFile("mounted.pcm");
    home.handOver();
    const std::vector<Entry> before = inventory(home);

    const auto run = scanAndClean(home);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->candidateTotal(), size_t(standardCandidates));
    EXPECT_FALSE(run->limited[1]);
    EXPECT_EQ(run->result.moved, standardCandidates);
    EXPECT_TRUE(nothingLost(home, before));
    struct stat st {};
    EXPECT_EQ(::lstat(home.path(std::string(xcodeRoot) + "/MNT/mounted.pcm").c_str(), &st), 0);
}

TEST(TreeAttack, HostileNamesAreCleanedWithTheirExactBytesAndNothingEscapesTheRules) {
    TestUser user{};
    ZUZ_REQUIRE_ROOT(user);
    UserHome home(user);
    home.buildStandardTree();
    const std::vector<std::string> hostileFiles = {
        "new\nline.pcm",   "tab\t.pcm",    "100%.pcm",   "%0A%2F.pcm",
        "back\\slash.pcm", "-rf.pcm",      "--help.pcm", "\xff\xfe.pcm",
        "caf\xc3\xa9.pcm", " spaced .pcm", "\r.pcm",     std::string(251, 'n') + ".pcm",
    };
    for (const std::string& name : hostileFiles)
        home.writeFile(std::string(xcodeRoot) + "/HOSTILE/" + name);
    // Directories whose names the rules refuse; nothing below them may move.
    for (const char* dir : {"-AB", "AB\t", "AB%", "AB\\", "AB\xff", "ab", "AB\xef\xbc\xa1"})
        home.writeFile(std::string(xcodeRoot) + "/" + dir + "/refused.pcm");
    home.writeFile(std::string(pipRoot) + "/a\n/cd/ef/refused.whl");
    home.handOver();
    const std::vector<Entry> before = inventory(home);

    const auto run = scanAndClean(home);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->candidateTotal(), standardCandidates + hostileFiles.size());
    EXPECT_EQ(run->result.moved, int64_t(standardCandidates + hostileFiles.size()));
    EXPECT_TRUE(run->log.empty());
    // Each info file's Path= decodes back to the exact original bytes.
    EXPECT_TRUE(nothingLost(home, before));
    EXPECT_EQ(trashedFiles(home), standardCandidates + hostileFiles.size());
}

TEST(TreeAttack, BothWalksAgreeOnHostileNamesLockedDirectoriesAndMounts) {
    TestUser user{};
    ZUZ_REQUIRE_ROOT(user);
    UserHome home(user);
    home.buildStandardTree();
    for (const std::string name : {"new\nline.pcm", "\xff\xfe.pcm", "-rf.pcm", "100%.pcm"})
        home.writeFile(std::string(xcodeRoot) + "/HOSTILE/" + name);
    for (const char* dir : {"-AB", "AB\t", "ab", "AB\xef\xbc\xa1"})
        home.writeFile(std::string(xcodeRoot) + "/" + dir + "/refused.pcm");
    const std::vector<std::pair<std::string, mode_t>> locked = {
        {std::string(xcodeRoot) + "/NOREAD", 0300},
        {std::string(xcodeRoot) + "/NOSEARCH", 0600},
        {std::string(pipRoot) + "/ab/cd/00", 0000},
    };
    for (const auto& [dir, mode] : locked)
        home.writeFile(dir + (dir.find("pip") != std::string::npos
                                  ? "/" + std::string(50, 'e') + "/x-1.0-py3-none-any.whl"
                                  : "/locked.pcm"));
    home.handOver();
    for (const auto& [dir, mode] : locked)
        ASSERT_EQ(::chmod(home.path(dir).c_str(), mode), 0);
    TmpfsMount mount(home.path(std::string(xcodeRoot) + "/MNT"), user);
    if (mount.mounted()) {
        UserHome mounted(user, home.path(std::string(xcodeRoot) + "/MNT"));
        mounted.writeFile("mounted.pcm");
        mounted.handOver();
    }
    const std::string compared = bothWalks(home);
    for (const auto& [dir, mode] : locked)
        ::chmod(home.path(dir).c_str(), 0700);
    EXPECT_EQ(compared.substr(0, 5), "same\n") << compared;
    EXPECT_NE(compared.find("xcode limited"), std::string::npos) << compared;
}

TEST(TreeAttack, UnreadableDirectoriesLimitTheScanAndStayUntouched) {
    TestUser user{};
    ZUZ_REQUIRE_ROOT(user);
    UserHome home(user);
    home.buildStandardTree();
    struct Locked {
        std::string dir;
        mode_t mode;
    };
    const std::vector<Locked> locked = {
        {std::string(xcodeRoot) + "/NOREAD", 0300},   // search but no listing
        {std::string(xcodeRoot) + "/NOSEARCH", 0600}, // listing but no search
        {std::string(xcodeRoot) + "/NONE", 0000},
        {std::string(pipRoot) + "/ab/cd/00", 0000},
    };
    for (const Locked& dir : locked)
        home.writeFile(dir.dir + (dir.dir.find("pip") != std::string::npos
                                      ? "/0123456789abcdef0123456789abcdef0123456789abcdef76/x.whl"
                                      : "/locked.pcm"));
    home.handOver();
    for (const Locked& dir : locked)
        ASSERT_EQ(::chmod(home.path(dir.dir).c_str(), dir.mode), 0);
    const std::vector<Entry> before = inventory(home);

    const auto run = scanAndClean(home);
    for (const Locked& dir : locked)
        ::chmod(home.path(dir.dir).c_str(), 0700);
    ASSERT_TRUE(run);
    EXPECT_TRUE(run->limited[1]) << "Xcode";
    EXPECT_TRUE(run->limited[2]) << "pip";
    EXPECT_FALSE(run->limited[0]) << "After Effects";
    EXPECT_EQ(run->candidateTotal(), size_t(standardCandidates));
    EXPECT_EQ(run->result.moved, standardCandidates);
    EXPECT_TRUE(nothingLost(home, before));
}

} // namespace
