/*
 * Exercises the cache cleaner on files written under a temporary home: a test writes files, scans,
 * selects targets, sometimes alters the disk or the scan result, then cleans and checks the
 * counts, the log and where the files ended up. One group of tests passes in Fakes, whose move
 * leaves files in place and records the calls, so that order and batching can be checked. The
 * other group moves into the Trash of a temporary home and accounts for the files afterwards
 * through nothingLost and trashConsistent. Candidates carry the stamps taken by the scan, so a
 * change made between scan and cleanup is what the cleaner's re-check has to notice.
 */
#include "engine/CacheCleaner.h"
#include "platform/Profile.h"
#include "platform/Trash.h"
#include "support/CacheRoots.h"
#include "support/TempHome.h"
#include "support/TrashContents.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <optional>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace zuz;
using test::keep;
using test::KeptFile;
using test::nothingLost;
using test::TempHome;
using test::trashConsistent;
using test::trashEntries;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// These paths are relative to a home, and home.path() puts the home in front. cacheRoot() ends in
// a slash, which is why the next part is appended without one.
const std::string xcodeDir = test::cacheRoot(CacheTarget::xcode) + "ABC";
const std::string pipDir = test::cacheRoot(CacheTarget::pip) + "ab/cd/ef/" + test::wheelLeaf;
const std::string aeDir =
    test::cacheRoot(CacheTarget::afterEffects) + "24.0/Disk Cache - Local.noindex/0a";

const std::string xcodeName(CacheTarget(CacheTarget::xcode).name());
// Built from the target's own name and description, so it follows changes to those texts. pipBusy
// is spelled out in full instead and pins the exact wording.
const std::string xcodeBusy = xcodeName + ": skipped remaining files. " +
                              std::string(CacheTarget(CacheTarget::xcode).description());
// A failed move's log line: the Linux profile adds the system's reason and the Trash directory
// (home shown as "~"), the Mac's keeps its one text.
std::string failedText(const std::string& target, const std::string& reason,
                       const std::string& directory = {}) {
    // The reason and directory are dropped on this profile, so tests that differ in nothing but
    // the reason expect the same text here.
    if (platform::buildProfile() == platform::Profile::macOS)
        return target + ": Trash move failed. Remaining files skipped.";
    // For example, target "X", reason "Permission denied" and directory "~/.local" give "X: Trash
    // move failed: Permission denied (~/.local). Remaining files skipped." Without a directory the
    // parentheses disappear as well.
    return target + ": Trash move failed: " + reason +
           (directory.empty() ? "" : " (" + directory + ")") + ". Remaining files skipped.";
}
// The fake move fails with a bare io_error code that carries no directory, so the expected line
// has the system's text for that error and no parentheses.
const std::string xcodeFailed = failedText(xcodeName, "Input/output error");
const std::string pipBusy =
    "pip Wheel Cache: skipped remaining files. Cached wheels. Finish any Python package installs "
    "first.";

std::string xcodeFile(int i) {
    return xcodeDir + "/f" + std::to_string(i) + ".pcm";
}
std::string pipFile(int i) {
    return pipDir + "/p" + std::to_string(i) + ".whl";
}

// Looks at the entry itself and not through it, so a symbolic link counts as existing even when
// its target is gone. A failed lstat counts as absent.
bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// Every path under `root`, directories included, in a stable order.
std::vector<std::string> allPaths(const std::string& root) {
    std::vector<std::string> out;
    std::error_code error;
    // A root that is missing or cannot be opened gives an empty list, and an error on the way ends
    // the walk with what was found so far. Links to directories are listed but not entered.
    for (auto it = fs::recursive_directory_iterator(root, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error))
        out.push_back(it->path().string());
    // Directory iteration has no fixed order; sorting lets two listings, taken before and after a
    // cleanup, be compared with ==.
    std::sort(out.begin(), out.end());
    return out;
}

// The outside effects of a cleanup, counted.
struct Fakes {
    int commandCalls = 0;
    // The default names no program that uses a cache, so targets go ahead. An empty optional
    // stands for a list that could not be read.
    std::optional<std::string> processList = std::string("/sbin/launchd\n/bin/zsh\n");
    std::function<std::optional<std::string>()> processListNow; // overrides processList
    // The paths in the order the moves were asked for. A move that is made to fail is recorded
    // too, so this can be longer than the number of files moved.
    std::vector<std::string> moves;
    // Whether every move was handed a directory and a name that lead to the proved entry.
    bool movesNameTheProvedEntry = true;
    int failAtMove = 0;                      // 1-based; 0 never fails
    std::function<void(int move)> afterMove; // runs after each move, numbered from 1
    std::vector<std::string> messages;

    // The functions returned here and below hold a pointer to this object, so it must stay in
    // place and outlive the clean() call that uses them.
    CacheCleaner::Commands commands() {
        return [this]() -> std::optional<std::string> {
            // Counted before processListNow runs, so that function sees the number of the present
            // call: 1 during the first read, 2 during the second.
            ++commandCalls;
            return processListNow ? processListNow() : processList;
        };
    }
    CacheCleaner::MoveToTrash moveToTrash() {
        return [this](int directoryFd, const std::string& name, const std::string& path,
                      const FileStamp& expected) -> TrashMoveOutcome {
            moves.push_back(path);
            // Looked up from the directory descriptor and name, not from the path, because those
            // two are what a real move would act on.
            const auto status = platform::statusAt(directoryFd, name.c_str());
            // The &= makes a mismatch stick: once one move was handed the wrong entry, later good
            // ones cannot turn the flag back. A missing status ends the test before it is
            // dereferenced.
            movesNameTheProvedEntry &= status && status->device == expected.identity.device &&
                                       status->inode == expected.identity.inode &&
                                       path.ends_with("/" + name);
            // Runs before the failure check, so the hook is also called for the move that is about
            // to fail.
            if (afterMove)
                afterMove(static_cast<int>(moves.size()));
            // The path was added above, so the size is the 1-based number of this move: with
            // failAtMove at 3, two moves succeed and the third returns the error. The size is at
            // least 1 here, so 0 never matches.
            if (static_cast<int>(moves.size()) == failAtMove)
                return std::make_error_code(std::errc::io_error);
            return {};
        };
    }
    CacheCleaner::Log log() {
        return [this](const std::string& message) {
            messages.push_back(message);
        };
    }
};

class CleanupTest : public ::testing::Test {
protected:
    // A value inherited from the environment would take the place of ~/.local/share as the data
    // directory, while trashDir() expects the Trash below the temporary home.
    void SetUp() override { ::unsetenv("XDG_DATA_HOME"); }

    // Returns the whole scan, unselected targets included, so a test can also check that those are
    // left alone. An empty list selects nothing.
    std::vector<ScanResult> scanSelecting(std::initializer_list<CacheTarget> targets) const {
        std::vector<ScanResult> results = cleaner.scan();
        for (ScanResult& result : results)
            for (CacheTarget target : targets)
                result.selected |= result.target == target;
        return results;
    }
    // The reference points into `results`, so the caller has to keep that vector alive. A target
    // without a result throws and fails the test at once instead of yielding an empty result.
    const ScanResult& resultFor(const std::vector<ScanResult>& results, CacheTarget target) const {
        for (const ScanResult& result : results)
            if (result.target == target)
                return result;
        throw std::logic_error("no result");
    }
    std::string trashDir() const { return home.path(".local/share/Trash"); }

    // Declared before the cleaner because members are initialised in declaration order and the
    // cleaner's initialiser reads home.path().
    TempHome home;
    CacheCleaner cleaner{home.path()};
};

TEST_F(CleanupTest, NothingSelectedRunsNothing) {
    for (int i = 0; i < 3; ++i)
        home.writeFile(xcodeFile(i));
    const std::vector<std::vector<ScanResult>> runs = {{},
                                                       scanSelecting({}),
                                                       // selected, but without candidates
                                                       scanSelecting({CacheTarget::pip})};
    // Makes sure the unselected run really has three files that could be moved by mistake;
    // otherwise the zero counts below would prove nothing.
    ASSERT_EQ(resultFor(runs[1], CacheTarget::xcode).candidates.size(), 3u);
    for (const auto& results : runs) {
        Fakes fakes;
        const CleanupResult outcome =
            cleaner.clean(results, fakes.commands(), fakes.moveToTrash(), fakes.log());
        EXPECT_EQ(outcome.moved, 0);
        EXPECT_EQ(outcome.skipped, 0);
        EXPECT_EQ(outcome.estimatedBytes, 0u);
        // With nothing to move, not even the process list is read.
        EXPECT_EQ(fakes.commandCalls, 0);
        EXPECT_THAT(fakes.moves, IsEmpty());
        EXPECT_THAT(fakes.messages, IsEmpty());
    }
}

TEST_F(CleanupTest, ProcessListIsReadBeforeEveryTwentyFifthFile) {
    for (int i = 0; i < 60; ++i)
        home.writeFile(xcodeFile(i), 10);
    const auto results = scanSelecting({CacheTarget::xcode});
    const ScanResult& xcode = resultFor(results, CacheTarget::xcode);
    ASSERT_EQ(xcode.candidates.size(), 60u);

    Fakes fakes;
    const CleanupResult outcome =
        cleaner.clean(results, fakes.commands(), fakes.moveToTrash(), fakes.log());

    // With 60 files the list is read before file 1, file 26 and file 51, which makes three reads.
    EXPECT_EQ(fakes.commandCalls, 3);
    EXPECT_TRUE(fakes.movesNameTheProvedEntry);
    EXPECT_EQ(outcome.moved, 60);
    EXPECT_EQ(outcome.skipped, 0);
    // Scan-time allocated bytes, not the 10-byte lengths.
    EXPECT_EQ(outcome.estimatedBytes, xcode.bytes());
    // The lengths add up to 60 x 10 = 600 bytes, but even a tiny file takes up whole blocks, so
    // the allocated sum has to be larger.
    EXPECT_GT(outcome.estimatedBytes, 600u);
    EXPECT_EQ(fakes.moves.front(),
              home.path(xcodeDir + "/" + xcode.candidates[0].components.back()));
    EXPECT_THAT(fakes.messages, IsEmpty());
}

// The 25 files that passed the first check still move together; the second check, before the
// 26th, sees the program and stops the target.
TEST_F(CleanupTest, ProgramStartingAfterTheTwentyFifthMoveStopsTheTarget) {
    for (int i = 0; i < 60; ++i)
        home.writeFile(xcodeFile(i), 10);
    const auto results = scanSelecting({CacheTarget::xcode});
    Fakes fakes;
    fakes.processListNow = [&]() -> std::optional<std::string> {
        // The first read lets files 1 to 25 through. The counter already includes the present
        // call, so the program shows up from the second read on.
        if (fakes.commandCalls >= 2)
            return std::string("/sbin/launchd\n/Applications/Xcode.app/Contents/MacOS/Xcode\n");
        return std::string("/sbin/launchd\n");
    };

    const CleanupResult outcome =
        cleaner.clean(results, fakes.commands(), fakes.moveToTrash(), fakes.log());

    // The second check comes before file 26, so 25 files are gone and the other 60 - 25 = 35 count
    // as skipped.
    EXPECT_EQ(outcome.moved, 25);
    EXPECT_EQ(outcome.skipped, 35);
    // There is no third read: a stopped target does not go on checking for its remaining files.
    EXPECT_EQ(fakes.commandCalls, 2);
    EXPECT_THAT(fakes.messages, ElementsAre(xcodeBusy));
}

TEST_F(CleanupTest, FailedMoveStopsOnlyItsTarget) {
    for (int i = 0; i < 10; ++i)
        home.writeFile(xcodeFile(i), 10);
    for (int i = 0; i < 4; ++i)
        home.writeFile(pipFile(i), 10);
    const auto results = scanSelecting({CacheTarget::xcode, CacheTarget::pip});
    Fakes fakes;
    // Moves are numbered across targets. The xcode target is cleaned first and has ten files, so
    // the third move falls inside it.
    fakes.failAtMove = 3;

    const CleanupResult outcome =
        cleaner.clean(results, fakes.commands(), fakes.moveToTrash(), fakes.log());

    // xcode: 2 moved, 8 skipped; pip: all 4 moved.
    EXPECT_EQ(outcome.moved, 6);
    EXPECT_EQ(outcome.skipped, 8);
    EXPECT_THAT(fakes.messages, ElementsAre(xcodeFailed));
    // Three attempts for xcode, the failed one included, and four for pip. Index 2 is therefore
    // the failed xcode file and index 3 the first pip file.
    ASSERT_EQ(fakes.moves.size(), 7u);
    // Candidates go in scan order.
    EXPECT_EQ(fakes.moves[2],
              home.path(xcodeDir + "/" +
                        resultFor(results, CacheTarget::xcode).candidates[2].components.back()));
    EXPECT_EQ(fakes.moves[3],
              home.path(pipDir + "/" +
                        resultFor(results, CacheTarget::pip).candidates[0].components.back()));
    // One read for each target, since 10 and 4 files both fit in a first batch of 25.
    EXPECT_EQ(fakes.commandCalls, 2);
}

// The progress a window shows: every selected file counted once, moved or skipped, in order, as
// each target starts, after each batch of moves, and at each target's end with the outcome so
// far.
TEST_F(CleanupTest, ProgressCountsEveryFileAndEachTargetsEnd) {
    for (int i = 0; i < 10; ++i)
        home.writeFile(xcodeFile(i), 10);
    for (int i = 0; i < 4; ++i)
        home.writeFile(pipFile(i), 10);
    const auto results = scanSelecting({CacheTarget::xcode, CacheTarget::pip});
    Fakes fakes;
    fakes.failAtMove = 3; // xcode stops after its third file; its rest still counts as handled
    std::vector<CacheCleaner::Progress> told;

    const CleanupResult outcome =
        cleaner.clean(results, fakes.commands(), fakes.moveToTrash(), fakes.log(),
                      [&](const CacheCleaner::Progress& progress) { told.push_back(progress); });

    std::vector<std::pair<int64_t, bool>> steps;
    for (const CacheCleaner::Progress& progress : told) {
        EXPECT_EQ(progress.total, 14);
        steps.emplace_back(progress.handled, progress.targetDone);
    }
    // The xcode target starts at 0 and ends at 10, its 2 moved and 8 skipped files together. The
    // pip target starts at 10 and ends at 14. A target that fits in one batch gets one closing
    // report, not a batch report followed by an end report.
    EXPECT_THAT(steps, ElementsAre(std::pair{0, false}, std::pair{10, true}, std::pair{10, false},
                                   std::pair{14, true}));
    ASSERT_EQ(told.size(), 4u);
    EXPECT_EQ(told[1].target, CacheTarget::xcode);
    // The outcome at a target's end holds the totals up to that point, so the last report equals
    // what clean() returns.
    EXPECT_EQ(told[1].soFar.moved, 2);
    EXPECT_EQ(told[1].soFar.skipped, 8);
    EXPECT_EQ(told[3].target, CacheTarget::pip);
    EXPECT_EQ(told[3].soFar.moved, outcome.moved);
    EXPECT_EQ(told[3].soFar.skipped, outcome.skipped);
}

TEST_F(CleanupTest, UnreadableOrBlankProcessListSkipsEveryTarget) {
    for (int i = 0; i < 3; ++i) {
        home.writeFile(xcodeFile(i), 10);
        home.writeFile(pipFile(i), 10);
    }
    const auto results = scanSelecting({CacheTarget::xcode, CacheTarget::pip});
    // No list, an empty list and one of nothing but white space. None of them can show that a
    // cache's program is not running, so each has to count as busy and not as free.
    for (const std::optional<std::string>& list :
         {std::optional<std::string>(), std::optional<std::string>(""),
          std::optional<std::string>(" \n\t\n\n  ")}) {
        Fakes fakes;
        fakes.processList = list;
        const CleanupResult outcome =
            cleaner.clean(results, fakes.commands(), fakes.moveToTrash(), fakes.log());
        EXPECT_EQ(outcome.moved, 0);
        EXPECT_EQ(outcome.skipped, 6);
        // The second target reads the list again; a bad read for the first one is not carried
        // over.
        EXPECT_EQ(fakes.commandCalls, 2);
        EXPECT_THAT(fakes.moves, IsEmpty());
        EXPECT_THAT(fakes.messages, ElementsAre(xcodeBusy, pipBusy));
    }
}

// The real Trash of the temporary home, and a process list that shows no cache user.
// Three old Xcode module files in `home`, scanned, with the Xcode target selected.
std::vector<ScanResult> scanThreeXcodeFiles(const TempHome& home, const CacheCleaner& cleaner) {
    for (int i = 0; i < 3; ++i)
        home.writeFile(xcodeFile(i), 10);
    std::vector<ScanResult> results = cleaner.scan();
    // Relies on the order of scan() results: index 1 is the xcode target, and index 2, used
    // further down, is pip.
    results[1].selected = true;
    return results;
}

// Cleans into the real Trash of `homePath`, with a process list that makes no target busy.
CleanupResult cleanIntoTrash(const CacheCleaner& cleaner, const std::string& homePath,
                             const std::vector<ScanResult>& results,
                             std::vector<std::string>& messages) {
    // Opened anew for each cleanup and kept until clean() returns, so it is alive for the moves
    // made through it.
    platform::Trash trash(homePath);
    return cleaner.clean(
        results, [] { return std::optional<std::string>("/sbin/launchd\n"); },
        CacheCleaner::moveInto(trash),
        [&](const std::string& message) { messages.push_back(message); });
}

// The Trash of a temporary home; the Mac's system Trash is always the real user's.
class CleanupToTrashTest : public CleanupTest {
protected:
    void SetUp() override {
#ifndef ZUZ_TRASH_FOLLOWS_HOME
        // Skipping in SetUp keeps the test body from running at all, so no test of this fixture
        // can put files into the real user's Trash.
        GTEST_SKIP() << "the system Trash here ignores the home directory";
#endif
        // This override replaces the base version, so the environment has to be reset by an
        // explicit call.
        CleanupTest::SetUp();
    }
    CleanupResult cleanToTrash(const std::vector<ScanResult>& results) {
        return cleanIntoTrash(cleaner, home.path(), results, messages);
    }
    std::vector<std::string> messages;
};

void setModifiedTime(const std::string& path, timespec modified) {
    // The first entry is the access time, which UTIME_OMIT leaves alone. With AT_SYMLINK_NOFOLLOW
    // a link's own time is set and not its target's. The call also moves the status-change time to
    // now, which cannot be set back this way.
    const timespec times[2] = {{0, UTIME_OMIT}, modified};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

timespec modifiedTime(const std::string& path) {
    // Zeroed first, so a path that cannot be read gives time 0 instead of stray memory.
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mtim;
}

TEST_F(CleanupToTrashTest, FileThatChangedSinceTheScanIsSkippedAlone) {
    struct Case {
        const char* label;
        // Changes the file at `path`; returns the files that must survive besides the others.
        std::function<std::vector<KeptFile>(const std::string& path)> change;
    };
    const std::vector<Case> cases = {
        {"touched by a nanosecond",
         [](const std::string& path) {
             timespec t = modifiedTime(path);
             // Steps one nanosecond up, or down at the top of the range, because 1000000000 is not
             // a valid value: 5 becomes 6 and 999999999 becomes 999999998.
             t.tv_nsec = t.tv_nsec == 999999999 ? t.tv_nsec - 1 : t.tv_nsec + 1;
             setModifiedTime(path, t);
             return std::vector<KeptFile>{keep(path)};
         }},
        {"replaced under the same name",
         [](const std::string& path) {
             const timespec t = modifiedTime(path);
             fs::rename(path, path + ".orig");
             // The new file has the old name, length and modification time. What still tells it
             // apart is its inode and its status-change time.
             std::ofstream(path) << std::string(10, 'n');
             setModifiedTime(path, t);
             return std::vector<KeptFile>{keep(path), keep(path + ".orig")};
         }},
        {"given a second hard link",
         [](const std::string& path) {
             // Inode, length and modification time stay the same; the link count becomes 2 and the
             // status-change time moves.
             EXPECT_EQ(::link(path.c_str(), (path + ".link").c_str()), 0);
             return std::vector<KeptFile>{keep(path)};
         }},
        {"made a symbolic link",
         [](const std::string& path) {
             fs::rename(path, path + ".real");
             EXPECT_EQ(::symlink((path + ".real").c_str(), path.c_str()), 0);
             return std::vector<KeptFile>{keep(path), keep(path + ".real")};
         }},
        {"rewritten with the same length and time",
         [](const std::string& path) {
             const timespec t = modifiedTime(path);
             // Opening for both input and output overwrites without truncating or creating a file,
             // so inode and length of 10 stay. With the modification time put back, the
             // status-change time is what gives the rewrite away.
             std::ofstream(path, std::ios::in | std::ios::out) << std::string(10, 'r');
             setModifiedTime(path, t);
             return std::vector<KeptFile>{keep(path)};
         }},
        {"made too young",
         [](const std::string& path) {
             setModifiedTime(path, {std::time(nullptr) - 3600, 0});
             return std::vector<KeptFile>{keep(path)};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case gets its own home, so files left by one case, such as f0.pcm.orig, cannot be
        // scanned in the next.
        TempHome h;
        const CacheCleaner cleanerHere(h.path());
        std::vector<ScanResult> results = scanThreeXcodeFiles(h, cleanerHere);
        ASSERT_EQ(results[1].candidates.size(), 3u);
        // f1 and f2 are recorded before the cleanup and are expected to reach the Trash. The case
        // adds what must survive of f0, recorded after its change.
        std::vector<KeptFile> kept = {keep(h.path(xcodeFile(1))), keep(h.path(xcodeFile(2)))};
        for (const KeptFile& file : c.change(h.path(xcodeFile(0))))
            kept.push_back(file);

        std::vector<std::string> logged;
        const CleanupResult outcome = cleanIntoTrash(cleanerHere, h.path(), results, logged);

        // The two untouched files still move and nothing is logged: a changed file is skipped
        // quietly and does not stop its target as a failed move does.
        EXPECT_EQ(outcome.moved, 2);
        EXPECT_EQ(outcome.skipped, 1);
        EXPECT_THAT(logged, IsEmpty());
        const std::string trashHere = h.path(".local/share/Trash");
        EXPECT_TRUE(exists(h.path(xcodeFile(0))));
        EXPECT_FALSE(exists(trashHere + "/files/f0.pcm"));
        EXPECT_TRUE(nothingLost(trashHere, kept));
        EXPECT_TRUE(trashConsistent(trashHere));
    }
}

// Sets the candidate's stamp to the file as it is now, so that only the rule a case breaks can
// tell the file from the scanned one.
void restamp(CacheCandidate& candidate, const std::string& path) {
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    // The order is device and inode, size, modification time, then status-change time. Link,
    // rename, truncate and time changes all move the status-change time, so a case has to call
    // this after its last change.
    candidate.stamp = FileStamp{{st.st_dev, st.st_ino}, st.st_size,        st.st_mtim.tv_sec,
                                st.st_mtim.tv_nsec,     st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
}

// Where the test above changes the file and lets its stamp go stale, this one breaks one rule at a
// time. A case either alters one recorded value, or changes the file and restamps it so that the
// stamp agrees again.
TEST_F(CleanupToTrashTest, EachReCheckAloneSkipsTheFile) {
    struct Case {
        const char* label;
        std::function<void(const std::string& path, CacheCandidate& candidate)> change;
    };
    const auto bumped = [](int64_t nanos) {
        return nanos == 999999999 ? nanos - 1 : nanos + 1;
    };
    const std::vector<Case> cases = {
        {"directory chain recorded with another inode",
         [](const std::string&, CacheCandidate& c) {
             std::vector<FileIdentity> parents(c.parents.begin(), c.parents.end());
             // Altered in a copy and assigned as a whole. The other two candidates are expected to
             // move, so the change has to stay with this one.
             parents.back().inode += 1;
             c.parents = parents;
         }},
        {"directory chain of another length",
         [](const std::string&, CacheCandidate& c) {
             // The identities that remain are still right, so comparing entries up to the shorter
             // length would not notice; the lengths have to be compared too.
             c.parents = std::vector<FileIdentity>(c.parents.begin(), c.parents.end() - 1);
         }},
        {"device",
         [](const std::string&, CacheCandidate& c) {
             c.stamp.identity.device += 1;
         }},
        {"second hard link",
         [](const std::string& path, CacheCandidate& c) {
             ASSERT_EQ(::link(path.c_str(), (path + ".link").c_str()), 0);
             // The new stamp takes in the moved status-change time, which leaves the link count of
             // 2 as the one thing wrong.
             restamp(c, path);
         }},
        {"symbolic link",
         [](const std::string& path, CacheCandidate& c) {
             fs::rename(path, path + ".real");
             // Old, and with a target long enough to take a block of its own.
             ASSERT_EQ(::symlink((path + ".real").c_str(), path.c_str()), 0);
             // This dates the link itself 30 days back, so the age rule passes and the file type
             // is what remains to refuse it.
             setModifiedTime(path, {std::time(nullptr) - 30 * 86400, 0});
             restamp(c, path);
         }},
        {"no allocated blocks",
         [](const std::string& path, CacheCandidate& c) {
             // Cutting the file to nothing frees its blocks, and growing it again to 10 leaves a
             // hole: the length is 10 as before, with no block allocated.
             ASSERT_EQ(::truncate(path.c_str(), 0), 0);
             ASSERT_EQ(::truncate(path.c_str(), 10), 0);
             // Truncating set the modification time to now. Without this step the age rule would
             // refuse the file and hide the one under test.
             setModifiedTime(path, {std::time(nullptr) - 30 * 86400, 0});
             restamp(c, path);
         }},
        {"too young",
         [](const std::string& path, CacheCandidate& c) {
             setModifiedTime(path, {std::time(nullptr) - 3600, 0});
             restamp(c, path);
         }},
        {"inode",
         [](const std::string&, CacheCandidate& c) {
             // From here on the file on disk is left alone and one stamp field is put off by one,
             // so a comparison missing from the re-check shows up under its own label.
             c.stamp.identity.inode += 1;
         }},
        {"size",
         [](const std::string&, CacheCandidate& c) {
             c.stamp.size += 1;
         }},
        {"modification seconds",
         [](const std::string&, CacheCandidate& c) {
             c.stamp.modifiedSeconds -= 1;
         }},
        {"modification nanoseconds",
         [&](const std::string&, CacheCandidate& c) {
             c.stamp.modifiedNanos = bumped(c.stamp.modifiedNanos);
         }},
        {"status-change seconds",
         [](const std::string&, CacheCandidate& c) {
             c.stamp.changedSeconds -= 1;
         }},
        {"status-change nanoseconds",
         [&](const std::string&, CacheCandidate& c) {
             c.stamp.changedNanos = bumped(c.stamp.changedNanos);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempHome h;
        const CacheCleaner cleanerHere(h.path());
        std::vector<ScanResult> results = scanThreeXcodeFiles(h, cleanerHere);
        ASSERT_EQ(results[1].candidates.size(), 3u);
        // A reference into `results`, so what the case changes is what clean() receives.
        CacheCandidate& changed = results[1].candidates[0];
        // Taken from the candidate's own name instead of assuming that the first candidate is f0,
        // since the scan decides the order.
        const std::string path = h.path(xcodeDir + "/" + changed.components.back());
        std::vector<KeptFile> kept;
        for (int i = 0; i < 3; ++i)
            kept.push_back(keep(h.path(xcodeFile(i))));
        c.change(path, changed);
        // An ASSERT inside a case or in restamp() leaves just that function. Without this check
        // the cleanup would run on a half-prepared case.
        if (::testing::Test::HasFatalFailure())
            return;

        std::vector<std::string> logged;
        const CleanupResult outcome = cleanIntoTrash(cleanerHere, h.path(), results, logged);

        EXPECT_EQ(outcome.moved, 2);
        EXPECT_EQ(outcome.skipped, 1);
        EXPECT_TRUE(exists(path));
        // The records were made before the change. In the link case the original content now lies
        // under another name, so its record is taken again there; in the other cases the condition
        // is false.
        for (KeptFile& file : kept)
            if (file.path == path && fs::is_symlink(path))
                file = keep(path + ".real"); // the original, now under the link's target name
        EXPECT_TRUE(nothingLost(h.path(".local/share/Trash"), kept));
        EXPECT_TRUE(trashConsistent(h.path(".local/share/Trash")));
    }
}

TEST_F(CleanupToTrashTest, ReplacedDirectoryChainSkipsItsFiles) {
    for (const bool asLink : {true, false}) {
        SCOPED_TRACE(asLink ? "directory replaced by a symbolic link to a copy"
                            : "directory replaced by a copy");
        TempHome h;
        const CacheCleaner cleanerHere(h.path());
        std::vector<ScanResult> results = scanThreeXcodeFiles(h, cleanerHere);
        ASSERT_EQ(results[1].candidates.size(), 3u);
        std::vector<KeptFile> kept;
        for (int i = 0; i < 3; ++i)
            kept.push_back(keep(h.path(xcodeFile(i))));

        const std::string dir = h.path(xcodeDir);
        // The copy has the same names and contents but other inodes, for the directory as well as
        // for the files. It has to be made before the original is renamed away.
        fs::copy(dir, h.path("copy"), fs::copy_options::recursive);
        fs::rename(dir, h.path("moved-away"));
        if (asLink)
            ASSERT_EQ(::symlink(h.path("copy").c_str(), dir.c_str()), 0);
        else
            fs::rename(h.path("copy"), dir);
        // The originals went along with their directory, so the records have to follow them before
        // nothingLost() looks for them.
        for (KeptFile& file : kept)
            file.path = h.path("moved-away/" + fs::path(file.path).filename().string());

        std::vector<std::string> logged;
        const CleanupResult outcome = cleanIntoTrash(cleanerHere, h.path(), results, logged);

        // The chain is shared by the three files, so each is skipped. No line is logged, as for a
        // single changed file.
        EXPECT_EQ(outcome.moved, 0);
        EXPECT_EQ(outcome.skipped, 3);
        EXPECT_THAT(logged, IsEmpty());
        EXPECT_TRUE(trashEntries(h.path(".local/share/Trash")).empty());
        EXPECT_TRUE(nothingLost(h.path(".local/share/Trash"), kept));
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(exists(h.path(xcodeFile(i))));
    }
}

TEST_F(CleanupToTrashTest, OddNamesReachTheTrashWithTheirExactPaths) {
    // A raw newline would break the line-based info file, a bare percent sign would read as the
    // start of an escape, and the bytes ff fe are not valid UTF-8. The dot after \xfe is not a hex
    // digit and so ends the escape.
    const std::vector<std::string> names = {"new\nline.pcm", "100%.pcm", "with space.pcm",
                                            "bad\xff\xfe.pcm"};
    std::vector<KeptFile> kept;
    for (const std::string& name : names)
        kept.push_back(keep(home.writeFile(xcodeDir + "/" + name, 10)));
    const auto results = scanSelecting({CacheTarget::xcode});
    ASSERT_EQ(resultFor(results, CacheTarget::xcode).candidates.size(), names.size());

    const CleanupResult outcome = cleanToTrash(results);

    EXPECT_EQ(outcome.moved, 4);
    EXPECT_EQ(outcome.skipped, 0);
    const auto entries = trashEntries(trashDir());
    ASSERT_EQ(entries.size(), names.size());
    // The four names differ and the Trash starts empty, so each entry keeps its own name and the
    // expected original path can be built from it.
    for (const auto& entry : entries)
        EXPECT_EQ(entry.originalPath, home.path(xcodeDir + "/" + entry.name));
    EXPECT_TRUE(nothingLost(trashDir(), kept));
    EXPECT_TRUE(trashConsistent(trashDir()));
}

// Every way a Trash is refused that needs no root to set up (another owner's is in the attack
// suite): a message per target naming the directory, nothing moved, no info file claimed and
// left behind, nothing created through a link.
TEST_F(CleanupToTrashTest, TrashThatCannotTakeFilesStopsTheTargetWithNothingLost) {
    struct Case {
        const char* label;
        std::function<void(const TempHome&)> setUp;
        std::string reason;
        std::string directory;
    };
    const auto withTrash = [](const TempHome& h) {
        h.makeDirs(".local/share/Trash/files");
        h.makeDirs(".local/share/Trash/info");
    };
    // Builds the setup step for one mode. The ready Trash comes first because chmod needs the
    // directory to exist, and a read-only parent would block creating it.
    const auto chmodded = [withTrash](const char* relative, mode_t mode) {
        return [withTrash, relative, mode](const TempHome& h) {
            withTrash(h);
            ASSERT_EQ(::chmod(h.path(relative).c_str(), mode), 0);
        };
    };
    // `at` made a link to an empty directory under elsewhere/: whatever appears there came
    // through the link.
    const auto linked = [withTrash](const char* at) {
        return [withTrash, at](const TempHome& h) {
            withTrash(h);
            const std::string target = h.path("elsewhere/" + fs::path(at).filename().string());
            // symlink() fails when the path is already there, so the directory is removed first.
            // That takes what lies below it too, hence the parent is made again: for
            // ".local/share" the whole Trash goes and the link leads to elsewhere/share.
            fs::remove_all(h.path(at));
            fs::create_directories(fs::path(h.path(at)).parent_path());
            fs::create_directories(target);
            ASSERT_EQ(::symlink(target.c_str(), h.path(at).c_str()), 0) << at;
        };
    };
    // This text and the next are the system's for ENOTDIR and EACCES.
    const std::string notADirectory = "Not a directory";
    const std::string denied = "Permission denied";
    const std::string othersMayWrite = "Others may write to it";
    // The directory named is the first one on the way that is refused, not always the Trash: with
    // share as a link the message names ~/.local/share. A link is refused as "Not a directory"
    // even when it leads to a complete Trash.
    const std::vector<Case> cases = {
        {"Trash is a symbolic link to a ready Trash",
         [](const TempHome& h) {
             h.makeDirs(".local/share");
             h.makeDirs("elsewhere/files");
             h.makeDirs("elsewhere/info");
             ASSERT_EQ(::symlink(h.path("elsewhere").c_str(), h.path(".local/share/Trash").c_str()),
                       0);
         },
         notADirectory, "~/.local/share/Trash"},
        {"Trash is a symbolic link", linked(".local/share/Trash"), notADirectory,
         "~/.local/share/Trash"},
        {"files is a symbolic link", linked(".local/share/Trash/files"), notADirectory,
         "~/.local/share/Trash/files"},
        {"info is a symbolic link", linked(".local/share/Trash/info"), notADirectory,
         "~/.local/share/Trash/info"},
        {"share is a symbolic link", linked(".local/share"), notADirectory, "~/.local/share"},
        {"Trash is a file",
         [](const TempHome& h) {
             h.makeDirs(".local/share");
             h.writeFile(".local/share/Trash", 10);
         },
         notADirectory, "~/.local/share/Trash"},
        {"Trash is read-only without files and info",
         [](const TempHome& h) {
             h.makeDirs(".local/share/Trash");
             // Mode 0500 lets the owner enter and list the directory but not create in it. The
             // refusal therefore comes when files/ is to be made, and that is the path in the
             // message.
             ASSERT_EQ(::chmod(h.path(".local/share/Trash").c_str(), 0500), 0);
         },
         denied, "~/.local/share/Trash/files"},
        {"info is read-only", chmodded(".local/share/Trash/info", 0500), denied,
         "~/.local/share/Trash/info"},
        {"files is read-only", chmodded(".local/share/Trash/files", 0500), denied,
         "~/.local/share/Trash/files"},
        {"files is 0777", chmodded(".local/share/Trash/files", 0777), othersMayWrite,
         "~/.local/share/Trash/files"},
        {"info is 0757", chmodded(".local/share/Trash/info", 0757), othersMayWrite,
         "~/.local/share/Trash/info"},
        {"Trash is 0777", chmodded(".local/share/Trash", 0777), othersMayWrite,
         "~/.local/share/Trash"},
        {"share is 0777", chmodded(".local/share", 0777), othersMayWrite, "~/.local/share"},
        {".local is 0707", chmodded(".local", 0707), othersMayWrite, "~/.local"},
        {".local is 0777", chmodded(".local", 0777), othersMayWrite, "~/.local"},
    };
    // Root may write into a directory of mode 0500, so the "Permission denied" cases could not
    // come about.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root ignores directory permissions";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempHome h;
        const CacheCleaner cleanerHere(h.path());
        h.makeDirs("elsewhere");
        c.setUp(h);
        std::vector<KeptFile> kept;
        for (int i = 0; i < 3; ++i)
            kept.push_back(keep(h.writeFile(xcodeFile(i), 10)));
        for (int i = 0; i < 2; ++i)
            kept.push_back(keep(h.writeFile(pipFile(i), 10)));
        // Taken after the setup, so link targets and ready directories are part of the baseline
        // and just what the cleanup creates makes a difference.
        const std::vector<std::string> outside = allPaths(h.path("elsewhere"));
        std::vector<ScanResult> results = cleanerHere.scan();
        results[1].selected = results[2].selected = true;

        std::vector<std::string> logged;
        const CleanupResult outcome = cleanIntoTrash(cleanerHere, h.path(), results, logged);

        EXPECT_EQ(outcome.moved, 0);
        EXPECT_EQ(outcome.skipped, 5);
        // One line per target and not per file: the first failed move stops the target, and the
        // next target tries the Trash again for itself. The skipped count is 3 + 2 = 5.
        EXPECT_THAT(logged, ElementsAre(failedText(xcodeName, c.reason, c.directory),
                                        failedText("pip Wheel Cache", c.reason, c.directory)));
        EXPECT_TRUE(nothingLost(h.path(".local/share/Trash"), kept));
        for (const KeptFile& file : kept)
            EXPECT_TRUE(exists(file.path));
        EXPECT_EQ(allPaths(h.path("elsewhere")), outside) << "created through a link";
        const std::string info = h.path(".local/share/Trash/info");
        std::error_code error;
        // In some cases info is missing or is a link. The error_code form returns false for a
        // missing path instead of throwing, and a link to a directory is followed.
        if (fs::is_directory(info, error)) {
            EXPECT_TRUE(fs::is_empty(info, error) && !error) << "an info file was left behind";
        }
    }
}

// Files from all three caches land in the home's Trash, where a standard client lists them.
TEST_F(CleanupToTrashTest, StandardTrashClientListsTheMovedFiles) {
    const char* trashList = "/usr/bin/trash-list";
    if (::access(trashList, X_OK) != 0)
        GTEST_SKIP() << "trash-list (Debian trash-cli) is not installed";
    std::vector<KeptFile> kept;
    for (int i = 0; i < 2; ++i) {
        kept.push_back(keep(home.writeFile(aeDir + "/e" + std::to_string(i) + ".aecache", 100)));
        kept.push_back(keep(home.writeFile(xcodeFile(i), 100)));
        kept.push_back(keep(home.writeFile(pipFile(i), 100)));
    }
    // Left out of `kept` because it has to stay where it is; the moved count below is 6, not 7.
    home.writeFile(xcodeDir + "/young.pcm", 100, 1);
    const auto results =
        scanSelecting({CacheTarget::afterEffects, CacheTarget::xcode, CacheTarget::pip});

    // The default move, finding the Trash through the home directory.
    const char* savedHome = std::getenv("HOME");
    // Copied because setenv() may invalidate the pointer that getenv() returned. The pointer
    // itself is tested for null later, which tells an unset HOME from an empty one.
    const std::string saved = savedHome ? savedHome : "";
    ::setenv("HOME", home.path().c_str(), 1);
    const CleanupResult outcome = cleaner.clean(
        results, [] { return std::optional<std::string>("/sbin/launchd\n"); },
        CacheCleaner::defaultMoveToTrash, [&](const std::string& m) { messages.push_back(m); });

    std::string listing;
    // The child process inherits HOME, so trash-list shows the temporary home's Trash. The listing
    // has to be read before HOME is put back.
    if (FILE* pipe = ::popen("/usr/bin/trash-list 2>/dev/null", "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            listing.append(buffer, n);
        ::pclose(pipe);
    }
    if (savedHome)
        ::setenv("HOME", saved.c_str(), 1);

    EXPECT_EQ(outcome.moved, 6);
    EXPECT_EQ(outcome.skipped, 0);
    EXPECT_THAT(messages, IsEmpty());
    EXPECT_TRUE(exists(home.path(xcodeDir + "/young.pcm")));
    for (const KeptFile& file : kept) {
        EXPECT_FALSE(exists(file.path));
        // The space before and the newline after the path make the whole path match, so a longer
        // path that merely contains it does not count.
        EXPECT_NE(listing.find(" " + file.path + "\n"), std::string::npos)
            << file.path << " not listed in:\n"
            << listing;
    }
    EXPECT_TRUE(nothingLost(trashDir(), kept));
    EXPECT_TRUE(trashConsistent(trashDir()));
}

TEST_F(CleanupToTrashTest, DefaultsReadTheProcessListAndUseTheTrashOfHome) {
    const auto processes = CacheCleaner::defaultCommands();
    ASSERT_TRUE(processes);
    // A newline shows that at least one line came back, so the list is not one of the blank ones
    // that count as busy.
    EXPECT_NE(processes->find('\n'), std::string::npos);

    // No After Effects runs on a Linux test machine, so the real process list lets it through.
    std::vector<KeptFile> kept;
    for (int i = 0; i < 3; ++i)
        kept.push_back(keep(home.writeFile(aeDir + "/e" + std::to_string(i) + ".aecache", 10)));
    const auto results = scanSelecting({CacheTarget::afterEffects});

    // This overload is given the log alone; reading the processes and finding the Trash are left
    // to the cleaner's defaults.
    const CleanupResult outcome =
        cleaner.clean(results, [&](const std::string& m) { messages.push_back(m); });

    EXPECT_EQ(outcome.moved, 3);
    EXPECT_THAT(messages, IsEmpty());
    EXPECT_EQ(trashEntries(trashDir()).size(), 3u);
    EXPECT_TRUE(nothingLost(trashDir(), kept));
}

// A directory of the chain that group or others may write (without the sticky bit) could have
// its entries renamed or replaced by them: the scan does not enter it and the cleanup skips its
// files, silently, as for a directory of another owner.
TEST_F(CleanupToTrashTest, DirectoryOthersMayWriteIsNeitherScannedNorCleaned) {
    // The file's directory, the cache root, and a fixed directory above the root.
    const std::string root = test::cacheRoot(CacheTarget::xcode);
    // The last character cut from the root is its trailing slash. A chain is as weak as its
    // weakest directory, so the rule is tried at three heights.
    const std::vector<std::string> directories = {xcodeDir, root.substr(0, root.size() - 1),
                                                  test::rootParent(CacheTarget::xcode)};
    // The temporary tree has the user's primary group: write permission for it is harmless when
    // it is the user's private group (umask 002), as for the test user that scripts/test makes.
    const bool privateGroup = platform::privateGroupOf(::getuid()) == ::getgid();
    // The flag says whether files below such a directory may still be handled. The last octal
    // digit is for others: 7 and 2 include write permission, 5 and 0 do not. In 0770 and 0775 the
    // group alone may write, so the answer depends on whose group it is. In 01777 the sticky bit
    // keeps others from renaming or removing entries they do not own.
    const std::vector<std::pair<mode_t, bool>> modes = {
        {0777, false}, {0770, privateGroup}, {0775, privateGroup}, {0772, false},
        {0702, false}, {01777, true},        {0755, true}};
    for (const std::string& directory : directories) {
        for (const auto& [mode, trusted] : modes) {
            // The mode appears in decimal in the trace: 0777 shows as 511 and 01777 as 1023.
            SCOPED_TRACE(directory + " mode " + std::to_string(mode));
            for (const bool beforeScan : {true, false}) {
                SCOPED_TRACE(beforeScan ? "before the scan" : "between scan and cleanup");
                TempHome h;
                const CacheCleaner cleanerHere(h.path());
                std::vector<KeptFile> kept;
                for (int i = 0; i < 3; ++i)
                    kept.push_back(keep(h.writeFile(xcodeFile(i), 10)));
                if (beforeScan) {
                    ASSERT_EQ(::chmod(h.path(directory).c_str(), mode), 0);
                }
                std::vector<ScanResult> results = cleanerHere.scan();
                results[1].selected = true;
                // A refused directory is not reported as a limited scan; its files are simply
                // missing from the candidates.
                EXPECT_FALSE(results[1].limited);
                if (beforeScan) {
                    EXPECT_EQ(results[1].candidates.size(), trusted ? 3u : 0u);
                    continue;
                }
                ASSERT_EQ(results[1].candidates.size(), 3u);
                // chmod changes neither the directory's inode nor the files, so the recorded
                // identities still match. The cleanup has to look at the permissions again to
                // refuse the files.
                ASSERT_EQ(::chmod(h.path(directory).c_str(), mode), 0);

                std::vector<std::string> logged;
                const CleanupResult outcome =
                    cleanIntoTrash(cleanerHere, h.path(), results, logged);

                EXPECT_EQ(outcome.moved, trusted ? 3 : 0);
                EXPECT_EQ(outcome.skipped, trusted ? 0 : 3);
                EXPECT_THAT(logged, IsEmpty());
                EXPECT_TRUE(nothingLost(h.path(".local/share/Trash"), kept));
            }
        }
    }
}

// A cache's program started under another name (`exec -a render-helper clang`) still stops its
// target: the process list names it by its program too.
TEST_F(CleanupTest, RenamedCacheProgramStillStopsItsTarget) {
    for (int i = 0; i < 3; ++i)
        home.writeFile(xcodeFile(i), 10);
    const auto results = scanSelecting({CacheTarget::xcode});
    const std::string program = home.path("bin/clang");
    fs::create_directories(home.path("bin"));
    // A copy of sleep serves as the running tool. What matters is the file name it is run from,
    // clang, and that it stays alive.
    fs::copy_file("/bin/sleep", program);
    ::chmod(program.c_str(), 0755);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child does nothing but exec. Should that fail, _exit() ends it without running this
    // process's exit handlers, and the test code after this block is never run twice.
    if (pid == 0) {
        // The first argument is the name the process shows for itself, and it differs from the
        // program file. The casts are there because execv() takes pointers to non-const
        // characters, though it does not write to them.
        char* argv[] = {const_cast<char*>("render-helper"), const_cast<char*>("30"), nullptr};
        ::execv(program.c_str(), argv);
        ::_exit(127);
    }
    // Until the exec has happened, the child still carries this test's names: waited for as
    // such, however long a loaded machine takes (a hang is left to ctest's timeout).
    const std::string exe = "/proc/" + std::to_string(pid) + "/exe";
    bool execed = false;
    // With WNOHANG the result is 0 while the child is still running. If it has ended, the call
    // reaps it and returns its pid, so the loop stops with `execed` false and the assertion below
    // reports it.
    while (!execed && ::waitpid(pid, nullptr, WNOHANG) == 0) {
        std::error_code error;
        // The link names the program file the process is running. If it cannot be read, the empty
        // path does not equal `program` and the loop tries again.
        execed = fs::read_symlink(exe, error) == program;
        if (!execed)
            ::usleep(5000);
    }
    ASSERT_TRUE(execed) << "the stand-in tool ended before it ran";

    Fakes fakes;
    // The process list is the real one, while the moves stay fake. The child has to be alive
    // during this call, well within its 30 seconds, and is killed and reaped right after it, ahead
    // of the checks.
    const CleanupResult outcome =
        cleaner.clean(results, CacheCleaner::defaultCommands, fakes.moveToTrash(), fakes.log());
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);

    EXPECT_EQ(outcome.moved, 0);
    EXPECT_EQ(outcome.skipped, 3);
    EXPECT_THAT(fakes.moves, IsEmpty());
    EXPECT_THAT(fakes.messages, ElementsAre(xcodeBusy));
}

} // namespace
