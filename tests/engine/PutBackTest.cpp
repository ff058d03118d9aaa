// Put Back of the last cleanup against the real Trash of a temporary home: every file still in
// the Trash goes back to its place as it was; what the user emptied, restored (with the real
// trash-restore), replaced in the Trash or took the name of meanwhile is named and left as it
// is; the cache root is never made again; the journal keeps a second Put Back from trying again.

#include "engine/PutBack.h"

#include "engine/CacheCleaner.h"
#include "engine/CleanupSession.h"
#include "platform/Trash.h"
#include "support/CacheRoots.h"
#include "support/FileSnapshot.h"
#include "support/HomeTrashTest.h"
#include "support/TempHome.h"
#include "support/TrashContents.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace zuz;
using test::FileSnapshot;
using test::idle;
using test::isBackAsItWas;
using test::readText;
using test::snapshot;
using test::TempHome;

namespace {

const std::string xcodeDir = test::cacheRoot(CacheTarget::xcode) + "ABC/";
const std::string pipDir = test::cacheRoot(CacheTarget::pip) + "ab/cd/ef/" + test::wheelLeaf + "/";

void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Runs a program of trash-cli with the temporary home and `input` on its standard input.
int trashCli(const std::string& home, const std::string& command, const std::string& input = "") {
    const std::string line = "HOME='" + home + "' " + command + " >/dev/null 2>&1";
    FILE* pipe = ::popen(line.c_str(), "w");
    if (!pipe)
        return -1;
    std::fwrite(input.data(), 1, input.size(), pipe);
    return ::pclose(pipe);
}

class PutBackTest : public test::HomeTrashTest {
protected:
    std::string trash() const { return home.path(".local/share/Trash"); }
    std::string trashed(const std::string& path) const {
        return trash() + "/files/" + fs::path(path).filename().string();
    }

    CleanupResult cleanAll() const {
        const CacheCleaner cleaner(home.path());
        std::vector<ScanResult> results = cleaner.scan();
        for (ScanResult& result : results)
            result.selected = true;
        return cleaner.clean(results, idle, nullptr, CleanupSettings{});
    }

    TempHome home;
};

TEST_F(PutBackTest, EveryFileStillInTheTrashGoesBackAsItWas) {
    std::vector<std::string> paths;
    for (int i = 0; i < 3; ++i)
        paths.push_back(home.writeFile(xcodeDir + "m" + std::to_string(i) + ".pcm", 1000 + i));
    paths.push_back(home.writeFile(pipDir + "x.whl", 5000));
    ::chmod(paths[0].c_str(), 0600);
    ::chmod(paths[1].c_str(), 0640);
    std::vector<FileSnapshot> before;
    for (const std::string& path : paths)
        before.push_back(snapshot(path));
    ASSERT_EQ(cleanAll().moved, 4);
    // The cleanup emptied the directories, and the user removed them since.
    ASSERT_TRUE(fs::remove(home.path(xcodeDir)));
    ASSERT_EQ(fs::remove_all(home.path(test::cacheRoot(CacheTarget::pip) + "ab/cd")), 3u);
    ::umask(0027);

    const auto plan = PutBack(home.path()).plan();
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->files, 4);
    EXPECT_EQ(putBackCachesText(*plan), std::string(CacheTarget(CacheTarget::xcode).name()) +
                                            " and " +
                                            std::string(CacheTarget(CacheTarget::pip).name()));
    EXPECT_EQ(putBackQuestion(*plan), "Put back 4 files to their places?");

    const PutBackResult result = PutBack(home.path()).run();
    ::umask(0022);
    EXPECT_EQ(result.putBack, 4);
    EXPECT_TRUE(result.notPutBack.empty());
    EXPECT_EQ(putBackOutcomeText(result), "Put back 4 files.");
    for (const FileSnapshot& file : before)
        EXPECT_TRUE(isBackAsItWas(file));
    struct stat made {};
    ASSERT_EQ(::lstat(home.path(xcodeDir).c_str(), &made), 0);
    EXPECT_EQ(made.st_mode & 07777, 0750u) << "made with the user's umask";
    EXPECT_TRUE(test::trashEntries(trash()).empty());
    if (const auto listed = test::trashListPaths(home.path())) {
        EXPECT_TRUE(listed->empty());
    }

    // Marked: nothing is left to put back, and a second Put Back tries nothing.
    EXPECT_FALSE(PutBack(home.path()).plan());
    const PutBackResult again = PutBack(home.path()).run();
    EXPECT_TRUE(again.nothingToDo);
    EXPECT_EQ(putBackOutcomeText(again), "Nothing to put back.");
}

TEST_F(PutBackTest, WhatChangedSinceIsNamedAndLeftAsItIs) {
    if (::access("/usr/bin/trash-restore", X_OK) != 0 || ::access("/usr/bin/trash-put", X_OK) != 0)
        GTEST_SKIP() << "needs trash-cli (trash-restore, trash-put)";
    const std::string intact = home.writeFile(xcodeDir + "intact.pcm", 700);
    const std::string emptied = home.writeFile(xcodeDir + "emptied.pcm", 701);
    const std::string restored = home.writeFile(xcodeDir + "restored.pcm", 702);
    const std::string taken = home.writeFile(xcodeDir + "taken.pcm", 703);
    const std::string replaced = home.writeFile(xcodeDir + "replaced.pcm", 704);
    const FileSnapshot intactBefore = snapshot(intact);
    const FileSnapshot restoredBefore = snapshot(restored);
    ASSERT_EQ(cleanAll().moved, 5);

    // Emptied: file and info file gone.
    ASSERT_TRUE(fs::remove(trashed(emptied)));
    ASSERT_TRUE(fs::remove(trash() + "/info/emptied.pcm.trashinfo"));
    // Restored by the desktop's own tool.
    ASSERT_EQ(trashCli(home.path(), "/usr/bin/trash-restore '" + restored + "'", "0\n"), 0);
    ASSERT_TRUE(isBackAsItWas(restoredBefore));
    // Its name taken by a new file.
    writeText(taken, "new work");
    // Emptied, and another file of that name trashed since.
    ASSERT_TRUE(fs::remove(trashed(replaced)));
    ASSERT_TRUE(fs::remove(trash() + "/info/replaced.pcm.trashinfo"));
    const test::TempDir elsewhere;
    const std::string other = elsewhere.path("replaced.pcm");
    writeText(other, "another file");
    ASSERT_EQ(trashCli(home.path(), "/usr/bin/trash-put '" + other + "'"), 0);
    ASSERT_TRUE(fs::exists(trashed(replaced)));

    const auto plan = PutBack(home.path()).plan();
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->files, 2) << "the intact file and the one whose name is taken";
    const PutBackResult result = PutBack(home.path()).run();
    EXPECT_EQ(result.putBack, 1);
    EXPECT_EQ(putBackOutcomeText(result),
              "Put back 1 file; 3 were no longer in the Trash; 1 stayed in the Trash.");
    std::vector<std::string> lines;
    for (const NotPutBack& entry : result.notPutBack)
        lines.push_back(notPutBackText(entry));
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Not put back: " + emptied + " (no longer in the Trash).",
                         "Not put back: " + replaced + " (no longer in the Trash).",
                         "Not put back: " + restored + " (no longer in the Trash).",
                         "Not put back: " + taken + " (its name is taken; it stays in the Trash).",
                     }));

    EXPECT_TRUE(isBackAsItWas(intactBefore));
    EXPECT_TRUE(isBackAsItWas(restoredBefore));
    EXPECT_EQ(readText(taken), "new work");
    EXPECT_FALSE(fs::exists(emptied));
    EXPECT_FALSE(fs::exists(replaced));
    // Still in the Trash, each with its own info file: the cleanup's file of the taken name,
    // and the other file of the replaced one.
    EXPECT_EQ(readText(trashed(replaced)), "another file");
    EXPECT_EQ(fs::file_size(trashed(taken)), 703u);
    EXPECT_TRUE(test::trashConsistent(trash()));
    const auto listed = test::trashListPaths(home.path());
    ASSERT_TRUE(listed);
    std::vector<std::string> paths = *listed;
    std::sort(paths.begin(), paths.end());
    std::vector<std::string> expected{other, taken};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(paths, expected);
    EXPECT_FALSE(PutBack(home.path()).plan()) << "the taken name is not tried again";
}

TEST_F(PutBackTest, CacheRootIsNeverMadeAgain) {
    const std::string file = home.writeFile(pipDir + "x.whl", 900);
    ASSERT_EQ(cleanAll().moved, 1);
    const std::string root = home.path(test::cacheRoot(CacheTarget::pip));
    fs::remove_all(root);
    const PutBackResult result = PutBack(home.path()).run();
    EXPECT_EQ(result.putBack, 0);
    ASSERT_EQ(result.notPutBack.size(), 1u);
    EXPECT_EQ(result.notPutBack[0].reason, NotPutBack::Reason::refused);
    EXPECT_FALSE(fs::exists(root));
    EXPECT_EQ(fs::file_size(trashed(file)), 900u);
    EXPECT_TRUE(test::trashConsistent(trash()));
}

TEST_F(PutBackTest, WaitsForNoRunningCleanupAndThenTriesNothing) {
    home.writeFile(pipDir + "x.whl", 900);
    ASSERT_EQ(cleanAll().moved, 1);
    platform::Trash held(home.path());
    ASSERT_FALSE(held.prepare());
    std::unique_ptr<CleanupSession> running;
    ASSERT_EQ(CleanupSession::begin(home.path(), held, std::chrono::milliseconds(0), {}, running),
              CleanupSession::Start::ready);
    const PutBackResult result = PutBack(home.path()).run(std::chrono::milliseconds(0));
    EXPECT_TRUE(result.anotherCleanupRunning);
    EXPECT_EQ(putBackOutcomeText(result), "Another cleanup is running. Nothing was put back.");
    running.reset();
    // The running cleanup moved nothing; the one before it is still the one to put back.
    EXPECT_EQ(PutBack(home.path()).run().putBack, 1);
}

// The marks of a Put Back as the reader takes them: the first mark of an entry holds, and a mark
// of an unknown cleanup or sequence is left out.
TEST(PutBackJournal, FirstMarkOfAnEntryHolds) {
    const std::string claim = " 1 0 0 0 1 2 3 4 5 6 ";
    const std::vector<JournalCleanup> cleanups = journal::parse({
        "cleanup c1 1 2 100",
        "claim c1 1 a" + claim + "/h/a",
        "claim c1 2 b" + claim + "/h/b",
        "claim c1 3 c" + claim + "/h/c",
        "moved c1 1",
        "moved c1 2",
        "moved c1 3",
        "returned c1 1",
        "kept c1 1",
        "kept c1 2",
        "returned c1 9",
        "returned c2 3",
        "returned c1",
    });
    ASSERT_EQ(cleanups.size(), 1u);
    ASSERT_EQ(cleanups[0].moves.size(), 3u);
    EXPECT_EQ(cleanups[0].moves[0].putBack, JournalMove::Return::returned);
    EXPECT_EQ(cleanups[0].moves[1].putBack, JournalMove::Return::kept);
    EXPECT_EQ(cleanups[0].moves[2].putBack, JournalMove::Return::none);
}

TEST(PutBackText, CountsReadAsSentences) {
    struct Case {
        int64_t back;
        int gone;
        int stayed;
        const char* text;
    };
    for (const Case& c : {Case{1, 0, 0, "Put back 1 file."},
                          Case{2345, 3, 0, "Put back 2,345 files; 3 were no longer in the Trash."},
                          Case{0, 1, 0, "Put back 0 files; 1 was no longer in the Trash."},
                          Case{12, 0, 2, "Put back 12 files; 2 stayed in the Trash."}}) {
        PutBackResult result;
        result.putBack = c.back;
        for (int i = 0; i < c.gone; ++i)
            result.notPutBack.push_back({"/g", NotPutBack::Reason::notInTrash});
        for (int i = 0; i < c.stayed; ++i)
            result.notPutBack.push_back({"/s", NotPutBack::Reason::nameTaken});
        EXPECT_EQ(putBackOutcomeText(result), c.text);
    }
}

} // namespace
