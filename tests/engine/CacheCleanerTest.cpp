/*
 * Runs CacheCleaner's scan on real files, links and permissions in a temporary home and checks
 * which files it offers as candidates. Most tests follow one path: build a tree under a target's
 * root, scan through the Scanner fixture, and compare the relative paths that names() makes from
 * the result. Beside the candidates they check `limited`, which tells an incomplete walk from one
 * that simply found nothing. Root cannot run the fixture's tests, and the last test changes HOME
 * for the whole process and restores it. Nothing here moves or deletes a cache file through the
 * cleaner.
 */
#include "engine/CacheCleaner.h"

#include "platform/UniqueFd.h"
#include "support/CacheRoots.h"
#include "support/TempHome.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <stdio.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using zuz::CacheCleaner;
using zuz::CacheTarget;
using zuz::FileIdentity;
using zuz::ScanResult;

using zuz::test::cacheRoot;
using zuz::test::rootParent;

// Relative to home and ending in a slash, so that names can be appended directly.
const std::string aeRoot = cacheRoot(CacheTarget::afterEffects);
const std::string xcodeRoot = cacheRoot(CacheTarget::xcode);
const std::string pipRoot = cacheRoot(CacheTarget::pip);
const std::string& leaf = zuz::test::wheelLeaf;

// Looks at the link itself, not at what it points to. A failed call is recorded as a test failure,
// but the caller still gets a zeroed structure.
struct stat lstatOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

// Device and inode number together name a file whatever path leads to it, so a file can be
// recognised after renames.
FileIdentity identityOf(const std::string& path) {
    const struct stat st = lstatOf(path);
    return {st.st_dev, st.st_ino};
}

// Makes an empty file as cheaply as possible, for tests that need tens of thousands of directory
// entries. An existing file keeps its contents, since O_TRUNC is not given.
void touch(const std::string& path) {
    zuz::platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(fd) << path;
}

// Candidate paths relative to the target's root, sorted.
std::vector<std::string> names(const ScanResult& result) {
    std::vector<std::string> out;
    for (const zuz::CacheCandidate& candidate : result.candidates) {
        // The components {"ABC", "old.pcm"} become "ABC/old.pcm"; the slash is put before each
        // part but the first.
        std::string joined;
        for (const std::string& component : candidate.components)
            joined += (joined.empty() ? "" : "/") + component;
        out.push_back(joined);
    }
    // Directories are listed in no fixed order, so without sorting the comparisons would depend on
    // the file system. Expected lists must therefore be written in byte order.
    std::sort(out.begin(), out.end());
    return out;
}

using Names = std::vector<std::string>;

// The cache engine works only for an ordinary user; scripts/test runs these as one.
class Scanner : public ::testing::Test {
protected:
    // The permission tests need an ordinary user as well, because root can list a directory
    // whatever its mode says.
    void SetUp() override {
        if (::geteuid() == 0)
            GTEST_SKIP() << "the cache engine refuses user ID 0; run as an ordinary user "
                            "(scripts/test does)";
    }

    ScanResult scan(CacheTarget target) const { return CacheCleaner(home.path()).scan(target); }

    zuz::test::TempHome home;
};

// Gives each target a different gap: nothing at all for one, a parent folder without the cache for
// pip, and a file in place of the parent for xcode. All three count as complete, empty results,
// not as limited ones.
TEST_F(Scanner, MissingOrBrokenRootGivesEmptyUnlimitedResults) {
    home.makeDirs(rootParent(CacheTarget::pip));
    // A chain component that is a file, not a directory.
    home.writeFile(rootParent(CacheTarget::xcode), 10);
    for (CacheTarget target : CacheTarget::allCases()) {
        const ScanResult result = scan(target);
        EXPECT_EQ(result.target, target);
        EXPECT_TRUE(result.candidates.empty()) << target.rawValue();
        EXPECT_FALSE(result.limited) << target.rawValue();
        EXPECT_FALSE(result.selected);
    }
    const auto all = CacheCleaner(home.path()).scan();
    // The order is part of the contract: other tests read results[0] to results[2] by position.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].target, CacheTarget::afterEffects);
    EXPECT_EQ(all[1].target, CacheTarget::xcode);
    EXPECT_EQ(all[2].target, CacheTarget::pip);
}

TEST_F(Scanner, SymbolicLinksOnTheChainAreNeverFollowed) {
    // A real cache elsewhere, reached through a link at the root...
    home.writeFile("elsewhere/ModuleCache.noindex/ABC/x.pcm");
    home.makeDirs(rootParent(CacheTarget::xcode));
    // The trailing slash is cut off because a link cannot be created under a name that ends in
    // one.
    ASSERT_EQ(::symlink(home.path("elsewhere/ModuleCache.noindex").c_str(),
                        home.path(xcodeRoot.substr(0, xcodeRoot.size() - 1)).c_str()),
              0);
    // ...and through a link in the middle of the chain: its second component.
    const auto pipParts = zuz::test::rootComponents(CacheTarget::pip);
    // The link replaces the second component, so at least one more must follow for it to lie in
    // the middle of the chain.
    ASSERT_GE(pipParts.size(), 3u);
    std::string below;
    // Collects what follows the second component. With parts a, b and c, `below` is "c/", the
    // wheel lies under real/b/c/, and a/b links to real/b.
    for (size_t i = 2; i < pipParts.size(); ++i)
        below += pipParts[i] + "/";
    home.writeFile("real/" + pipParts[1] + "/" + below + "aa/bb/cc/" + leaf + "/x.whl");
    home.makeDirs(pipParts[0]);
    ASSERT_EQ(::symlink(home.path("real/" + pipParts[1]).c_str(),
                        home.path(pipParts[0] + "/" + pipParts[1]).c_str()),
              0);

    for (CacheTarget target : {CacheTarget::xcode, CacheTarget::pip}) {
        const ScanResult result = scan(target);
        EXPECT_TRUE(result.candidates.empty()) << target.rawValue();
        EXPECT_FALSE(result.limited) << target.rawValue();
    }
}

TEST_F(Scanner, HomeThatIsASymbolicLinkGivesNothing) {
    home.writeFile("real/" + xcodeRoot + "ABC/x.pcm");
    ASSERT_EQ(::symlink(home.path("real").c_str(), home.path("link").c_str()), 0);
    // The same tree is found through its real path, so the empty results below come from the link
    // alone.
    EXPECT_EQ(names(CacheCleaner(home.path("real")).scan(CacheTarget::xcode)), Names{"ABC/x.pcm"});
    // A trailing slash normally makes the system follow a link even where links are refused, so
    // these spellings must be tested apart from the plain one.
    for (const std::string& path : {home.path("link"), home.path("link/"), home.path("link//")}) {
        const ScanResult result = CacheCleaner(path).scan(CacheTarget::xcode);
        EXPECT_TRUE(result.candidates.empty()) << path;
        EXPECT_FALSE(result.limited) << path;
    }
    // A trailing slash on a real home changes nothing.
    EXPECT_EQ(names(CacheCleaner(home.path("real/")).scan(CacheTarget::xcode)), Names{"ABC/x.pcm"});
}

// Each file that must be left out breaks one rule while keeping to the others, so a rule that
// stops working shows up as an extra name in the result.
TEST_F(Scanner, OnlyOldSingleLinkRegularFilesWithBlocksAreCandidates) {
    const std::string dir = xcodeRoot + "ABC/";
    // With the 6-day file below, this one at 8 days encloses the 7-day limit from both sides.
    home.writeFile(dir + "old.pcm", 1, 8);      // one byte, a whole block allocated
    home.writeFile(dir + "young.pcm", 4096, 6); // modified within the last 7 days
    home.writeFile(dir + "empty.pcm", 0, 30);
    home.writeFile(dir + "wrong.txt", 4096, 30);
    home.writeFile(dir + ".hidden.pcm", 4096, 30);
    home.writeFile(dir + "hard1.pcm", 4096, 30);
    // Both names now have a link count of 2, so neither is accepted: removing one name would free
    // no space.
    ASSERT_EQ(::link(home.path(dir + "hard1.pcm").c_str(), home.path(dir + "hard2.pcm").c_str()),
              0);
    ASSERT_EQ(::symlink("old.pcm", home.path(dir + "link.pcm").c_str()), 0);
    // Aged like the rest, so that its kind and not its youth keeps it out. The same holds for the
    // FIFO and the folder below.
    home.setAge(dir + "link.pcm", 30);
    // Fully sparse: a length but no blocks.
    home.writeFile(dir + "sparse.pcm", 0, 30);
    // Lengthening the file to 1 MiB writes no data, so it gets a size without blocks. It also
    // renews the modification time, which is why the age is set again afterwards.
    ASSERT_EQ(::truncate(home.path(dir + "sparse.pcm").c_str(), 1 << 20), 0);
    home.setAge(dir + "sparse.pcm", 30);
    ASSERT_EQ(::mkfifo(home.path(dir + "fifo.pcm").c_str(), 0600), 0);
    home.setAge(dir + "fifo.pcm", 30);
    home.makeDirs(dir + "folder.pcm");
    home.setAge(dir + "folder.pcm", 30);
    // Wrong places for a .pcm file.
    home.writeFile(xcodeRoot + "top.pcm", 4096, 30);
    // Fails by its lower-case folder name; the file before it lacks a folder and the one after it
    // lies a level too deep.
    home.writeFile(xcodeRoot + "abc/lower.pcm", 4096, 30);
    home.writeFile(xcodeRoot + "ABC2/deeper/x.pcm", 4096, 30);
    // This one is in the right place and must be found, which shows that the walk goes on after
    // the rejected folders.
    home.writeFile(xcodeRoot + "ABC3/y.pcm", 4096, 30);

    const ScanResult result = scan(CacheTarget::xcode);
    EXPECT_EQ(names(result), (Names{"ABC/old.pcm", "ABC3/y.pcm"}));
    EXPECT_FALSE(result.limited);
    EXPECT_FALSE(result.selected);

    // The record of a candidate: identity and stamp from a no-follow status, bytes from blocks.
    const auto found = std::find_if(result.candidates.begin(), result.candidates.end(),
                                    [](const auto& c) { return c.components.back() == "old.pcm"; });
    ASSERT_NE(found, result.candidates.end());
    const struct stat st = lstatOf(home.path(dir + "old.pcm"));
    EXPECT_EQ(found->components, (std::vector<std::string>{"ABC", "old.pcm"}));
    EXPECT_EQ(found->stamp.identity, (FileIdentity{st.st_dev, st.st_ino}));
    // The length is 1 byte while `bytes` further down counts whole blocks: with 8 blocks allocated
    // it would be 4096.
    EXPECT_EQ(found->stamp.size, 1);
    EXPECT_EQ(found->stamp.modifiedSeconds, st.st_mtim.tv_sec);
    EXPECT_EQ(found->stamp.modifiedNanos, st.st_mtim.tv_nsec);
    EXPECT_EQ(found->stamp.changedSeconds, st.st_ctim.tv_sec);
    EXPECT_EQ(found->stamp.changedNanos, st.st_ctim.tv_nsec);
    EXPECT_GT(st.st_blocks, 0);
    EXPECT_EQ(found->bytes, static_cast<uint64_t>(st.st_blocks) * 512);

    // Builds the expected list from home down to the folder that holds the file, one identity for
    // each step. The file itself is not in it; its identity is in the stamp.
    std::vector<FileIdentity> parents{identityOf(home.path())};
    std::string walked = home.path();
    std::vector<std::string> chain = zuz::test::rootComponents(CacheTarget::xcode);
    chain.push_back("ABC");
    for (const std::string& component : chain) {
        walked += "/" + component;
        parents.push_back(identityOf(walked));
    }
    EXPECT_EQ(found->parents, parents);
    EXPECT_EQ(result.bytes(),
              found->bytes + lstatOf(home.path(xcodeRoot + "ABC3/y.pcm")).st_blocks * 512);
}

TEST_F(Scanner, EveryTargetWalksItsOwnTree) {
    const std::string ae = aeRoot + "24.0/Disk Cache - Local.noindex/aF/";
    home.writeFile(ae + "f.aecache");
    home.writeFile(ae + "young.aecache", 4096, 6);
    // Here the version lacks its second part; the next file has another folder name and the one
    // after that lies a level too deep.
    home.writeFile(aeRoot + "24/Disk Cache - Local.noindex/aF/g.aecache");
    home.writeFile(aeRoot + "24.0/Disk Cache.noindex/aF/h.aecache");
    home.writeFile(aeRoot + "24.0/Disk Cache - Local.noindex/aF/0a/deep.aecache");
    const std::string pip = pipRoot + "aa/bb/cc/" + leaf + "/";
    home.writeFile(pip + "x-1.0-py3-none-any.whl");
    home.writeFile(pip + "x.whl/inner.whl"); // a directory is never a candidate
    home.writeFile(pipRoot + "aa/bb/cc/x.whl");
    // Upper-case "CC" is refused, while the file before it lacks the leaf folder.
    home.writeFile(pipRoot + "aa/bb/CC/" + leaf + "/y.whl");
    home.writeFile(xcodeRoot + "Z9/m.pcm");
    // Another target's files in the wrong tree.
    home.writeFile(pipRoot + "aa/bb/cc/" + leaf + "/m.pcm");

    const auto results = CacheCleaner(home.path()).scan();
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(names(results[0]), (Names{"24.0/Disk Cache - Local.noindex/aF/f.aecache"}));
    EXPECT_EQ(names(results[1]), (Names{"Z9/m.pcm"}));
    EXPECT_EQ(names(results[2]), (Names{"aa/bb/cc/" + leaf + "/x-1.0-py3-none-any.whl"}));
    for (const ScanResult& result : results) {
        EXPECT_FALSE(result.limited);
        ASSERT_EQ(result.candidates.size(), 1u);
        // Home adds one and the file name, which is no parent, takes one away, so the two cancel
        // out. For Z9/m.pcm under a root of r components that is 1 + r + 1, which equals r + 2.
        EXPECT_EQ(result.candidates[0].parents.size(),
                  result.target.root(home.path())->size() + result.candidates[0].components.size());
    }
}

TEST_F(Scanner, NamesThatAreNotUtf8OrHoldNewlinesAreJudgedLikeOthers) {
    home.writeFile(xcodeRoot + "ABC/\xff\xfe.pcm");
    home.writeFile(xcodeRoot + "ABC/new\nline.pcm");
    // Here the name ends in a newline, not in ".pcm". A pattern whose end mark also matches before
    // a last newline would wrongly let it through.
    home.writeFile(xcodeRoot + "ABC/x.pcm\n");
    home.writeFile(xcodeRoot + "AB\nC/y.pcm");
    // Strings compare as unsigned bytes, so "n" (0x6e) sorts before 0xff.
    EXPECT_EQ(names(scan(CacheTarget::xcode)), (Names{"ABC/new\nline.pcm", "ABC/\xff\xfe.pcm"}));
}

TEST_F(Scanner, UnlistableSubdirectoryLimitsTheResultOnly) {
    home.writeFile(pipRoot + "aa/bb/cc/" + leaf + "/locked.whl");
    home.writeFile(pipRoot + "ab/bb/cc/" + leaf + "/open.whl");
    // With mode 0 the folder cannot be listed, so candidates may have been missed and the result
    // has to say so. The other branch is still walked.
    ASSERT_EQ(::chmod(home.path(pipRoot + "aa").c_str(), 0), 0);
    ScanResult result = scan(CacheTarget::pip);
    EXPECT_TRUE(result.limited);
    EXPECT_EQ(names(result), (Names{"ab/bb/cc/" + leaf + "/open.whl"}));

    // Readable but not searchable: listed, its entries cannot be examined, skipped silently.
    ASSERT_EQ(::chmod(home.path(pipRoot + "aa").c_str(), 0400), 0);
    result = scan(CacheTarget::pip);
    EXPECT_FALSE(result.limited);
    EXPECT_EQ(names(result), (Names{"ab/bb/cc/" + leaf + "/open.whl"}));

    // A directory the rules never enter cannot limit anything.
    ASSERT_EQ(::chmod(home.path(pipRoot + "aa").c_str(), 0700), 0);
    // The name does not fit the rules, so the walk never tries to open it. With "aa" readable
    // again, both wheels are found.
    home.makeDirs(pipRoot + "not-hex");
    ASSERT_EQ(::chmod(home.path(pipRoot + "not-hex").c_str(), 0), 0);
    result = scan(CacheTarget::pip);
    EXPECT_FALSE(result.limited);
    EXPECT_EQ(result.candidates.size(), 2u);
}

// `total` entries in all below the root: one directory, two candidates and hidden files.
class Budget : public Scanner, public ::testing::WithParamInterface<int> {};

// Checks the edge of the entry budget, one below, exactly on it and one above.
TEST_P(Budget, EveryListedEntryCostsOneUnit) {
    const int total = GetParam();
    const std::string dir = xcodeRoot + "ABC/";
    home.writeFile(dir + "a.pcm");
    home.writeFile(dir + "b.pcm");
    // The folder ABC and the two .pcm files are the other three entries: a total of 30000 needs
    // 29997 hidden files.
    for (int i = 0; i < total - 3; ++i)
        touch(home.path(dir + ".h" + std::to_string(i)));

    const ScanResult result = scan(CacheTarget::xcode);
    if (total < CacheCleaner::maximumEntries) {
        EXPECT_FALSE(result.limited);
        EXPECT_EQ(result.candidates.size(), 2u);
    } else if (total == CacheCleaner::maximumEntries) {
        // Every entry was examined, yet nothing is left of the budget.
        EXPECT_TRUE(result.limited);
        // Spending the last unit already marks the result as limited, though here nothing was
        // missed.
        EXPECT_EQ(result.candidates.size(), 2u);
    } else {
        // One entry was never examined; it may have been a candidate.
        EXPECT_TRUE(result.limited);
        // The listing order decides which entry is left out, so one of the two candidates may be
        // lost, but never both.
        EXPECT_GE(result.candidates.size(), 1u);
        EXPECT_LE(result.candidates.size(), 2u);
    }
}

// These numbers must stay around CacheCleaner::maximumEntries; if that changes and they do not,
// some of the three branches are no longer tested.
INSTANTIATE_TEST_SUITE_P(Edge, Budget, ::testing::Values(29999, 30000, 30001));

TEST_F(Scanner, BudgetIsPerTargetAndPerScan) {
    const std::string dir = xcodeRoot + "ABC/";
    home.makeDirs(dir);
    // With the folder itself this makes 30006 entries, more than one target's budget of 30000.
    for (int i = 0; i < 30005; ++i)
        touch(home.path(dir + ".h" + std::to_string(i)));
    home.writeFile(pipRoot + "aa/bb/cc/" + leaf + "/x.whl");
    const CacheCleaner cleaner(home.path());
    // The pip target is scanned after the one that used up its budget and must still be walked in
    // full.
    const auto results = cleaner.scan();
    EXPECT_TRUE(results[1].limited);
    EXPECT_FALSE(results[2].limited);
    EXPECT_EQ(results[2].candidates.size(), 1u);
    // The same cleaner object is used again, so a budget kept between scans would show in these
    // two calls.
    EXPECT_TRUE(cleaner.scan(CacheTarget::xcode).limited);
    EXPECT_EQ(cleaner.scan(CacheTarget::pip).candidates.size(), 1u);
}

// A directory of the cache keeps being exchanged with a symbolic link to a decoy outside it.
// Whatever the timing, the walk never reaches the decoy.
TEST_F(Scanner, DirectorySwappedForALinkDuringTheWalkIsNeverFollowed) {
    home.writeFile(xcodeRoot + "ABC/real.pcm");
    home.writeFile("outside/ABC/decoy.pcm");
    // Holds the link under the same name, ABC, ready to change places with the real folder.
    home.makeDirs("stage");
    ASSERT_EQ(::symlink(home.path("outside/ABC").c_str(), home.path("stage/ABC").c_str()), 0);
    // Read before the thread starts, because later the same path may lead through the link.
    const FileIdentity real = identityOf(home.path(xcodeRoot + "ABC/real.pcm"));

    std::atomic<bool> stop = false;
    std::thread swapper([&] {
        const std::string inCache = home.path(xcodeRoot + "ABC");
        const std::string staged = home.path("stage/ABC");
        int swaps = 0;
        while (!stop.load()) {
            // RENAME_EXCHANGE swaps both names in one step, so the cache always has an entry
            // called ABC: either the real folder or the link.
            if (::renameat2(AT_FDCWD, inCache.c_str(), AT_FDCWD, staged.c_str(), RENAME_EXCHANGE) ==
                0)
                ++swaps;
        }
        // Leave the real directory in the cache.
        if (swaps % 2 == 1)
            ::renameat2(AT_FDCWD, inCache.c_str(), AT_FDCWD, staged.c_str(), RENAME_EXCHANGE);
    });
    const CacheCleaner cleaner(home.path());
    // An empty scan is fine, as the link may be in place at that moment. What counts is that any
    // candidate found is the real file, by identity as well as by name.
    for (int i = 0; i < 300; ++i) {
        for (const auto& candidate : cleaner.scan(CacheTarget::xcode).candidates) {
            ASSERT_EQ(candidate.stamp.identity, real);
            ASSERT_EQ(candidate.components.back(), "real.pcm");
        }
    }
    stop = true;
    // The thread uses `stop` by reference, so it must have ended before this function returns.
    swapper.join();
}

// The Linux roots follow XDG_CACHE_HOME and PIP_CACHE_DIR; one that leaves home scans nothing
// and is not limited, even when a cache is really there.
TEST_F(Scanner, CacheMovedByTheEnvironmentIsFollowedOnlyInsideHome) {
    if (zuz::platform::buildProfile() != zuz::platform::Profile::linuxOS)
        GTEST_SKIP() << "the Mac's roots are fixed";
    zuz::test::TempDir outside;
    const std::string wheel = "pip/wheels/ab/cd/ef/" + leaf + "/x-1.0-py3-none-any.whl";
    home.writeFile("cache/" + wheel);
    const std::string outsideWheel = outside.path("cache/" + wheel);
    std::filesystem::create_directories(std::filesystem::path(outsideWheel).parent_path());
    std::filesystem::copy_file(home.path("cache/" + wheel), outsideWheel);
    home.setAge("cache/" + wheel, 30);
    // The copy would otherwise count as newly modified. Making it 30 days old leaves its place
    // outside home as the one reason not to find it.
    const auto old = static_cast<time_t>(zuz::test::secondsAgo(30));
    const timespec times[2] = {{old, 0}, {old, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, outsideWheel.c_str(), times, 0), 0);

    // `found` is the number of candidates expected when just this variable is set.
    struct Case {
        const char* variable;
        std::string value;
        size_t found;
    };
    // The fifth value would resolve to a folder inside home but is refused for its "..", and the
    // last one is refused because it is relative.
    const Case cases[] = {
        {"XDG_CACHE_HOME", home.path("cache"), 1},
        {"PIP_CACHE_DIR", home.path("cache/pip"), 1},
        {"XDG_CACHE_HOME", outside.path("cache"), 0},
        {"PIP_CACHE_DIR", outside.path("cache/pip"), 0},
        {"PIP_CACHE_DIR", home.path("cache/../cache/pip"), 0},
        {"PIP_CACHE_DIR", "cache/pip", 0},
    };
    for (const Case& c : cases) {
        ::setenv(c.variable, c.value.c_str(), 1);
        // The scan runs while the variable is set, and it is removed straight afterwards so that
        // no case affects the next.
        const ScanResult result = scan(CacheTarget::pip);
        ::unsetenv(c.variable);
        EXPECT_EQ(result.candidates.size(), c.found) << c.variable << "=" << c.value;
        EXPECT_FALSE(result.limited) << c.variable << "=" << c.value;
    }
}

TEST_F(Scanner, FreeSpaceOfTheHomeVolume) {
    EXPECT_TRUE(CacheCleaner(home.path()).availableDiskSpace());
    // A home that does not exist gives no value at all, which differs from a value of zero.
    EXPECT_FALSE(CacheCleaner(home.path("missing")).availableDiskSpace());
}

TEST(CacheCleanerHome, DefaultsToTheUsersHome) {
    const char* saved = std::getenv("HOME");
    // Copied before HOME is changed, because setenv may invalidate the text getenv pointed to.
    // After that `saved` serves only to tell whether HOME was set at all.
    const std::string restore = saved ? saved : "";
    ::setenv("HOME", "/some/home/", 1);
    // The slash at the end is dropped. An explicit path, as on the next line, takes precedence
    // over the variable.
    EXPECT_EQ(CacheCleaner().home(), "/some/home");
    EXPECT_EQ(CacheCleaner("/given").home(), "/given");
    // An unset HOME is unset again, since an empty value would not be the same to code that runs
    // later in this process.
    if (saved)
        ::setenv("HOME", restore.c_str(), 1);
    else
        ::unsetenv("HOME");
}

} // namespace
