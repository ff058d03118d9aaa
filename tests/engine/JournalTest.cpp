// The journal of moves and the cleanup lock: what a killed run leaves is settled by the next one
// whatever order it moves names in, a torn line is left out, only the latest cleanups are kept,
// and a second cleanup into the same Trash moves nothing while the first runs.

#include "engine/Journal.h"

#include "engine/CacheCleaner.h"
#include "engine/CleanupSession.h"
#include "platform/AppendLog.h"
#include "platform/StateDirectory.h"
#include "platform/Trash.h"
#include "support/CacheRoots.h"
#include "support/HomeTrashTest.h"
#include "support/KilledRun.h"
#include "support/TempHome.h"
#include "support/TrashContents.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace zuz;
using test::idle;
using test::keep;
using test::KeptFile;
using test::nothingLost;
using test::readText;
using test::TempHome;
using test::trashConsistent;
using test::trashEntries;

namespace {

const std::string xcodeRoot = test::cacheRoot(CacheTarget::xcode);

void appendText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::app) << text;
}

ino_t inodeOf(const std::string& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_ino;
}

class JournalTest : public test::HomeTrashTest {
protected:
    std::string trashDir() const { return home.path(".local/share/Trash"); }
    std::string stateDir() const { return home.path(".local/state/zuz-ovizivu"); }
    std::string journalPath() const { return stateDir() + "/" + journal::fileName; }

    CleanupResult cleanAll(std::chrono::milliseconds wait = std::chrono::milliseconds(2000)) const {
        const CacheCleaner cleaner(home.path());
        std::vector<ScanResult> results = cleaner.scan();
        for (ScanResult& result : results)
            result.selected = true;
        return cleaner.clean(results, idle, nullptr, CleanupSettings{wait});
    }

    std::vector<JournalCleanup> cleanups() const { return journal::read(home.path()); }

    void leaveKilledRun(const std::vector<std::string>& paths, bool moved) const {
        ASSERT_TRUE(test::leaveKilledRun(home.path(), paths, moved));
    }

    TempHome home;
};

// Lines of a journal as the reader takes them: the last one without its newline is a write cut
// short, lines that do not parse are left out, and the first mark of a claim holds.
TEST_F(JournalTest, ReaderLeavesOutTornAndForeignLines) {
    const std::vector<std::string> lines = {
        "cleanup A 5 7 100",
        "claim A 1 x.pcm 11 50 60 5 21 10 1 2 3 4 /h/a/x.pcm",
        "claim A 2 y%20z.pcm 12 50 60 5 22 10 1 2 3 4 /h/a/y%20z.pcm",
        "moved A 1",
        "released A 1",                                 // too late: A 1 is marked already
        "claim B 1 x.pcm 13 50 60 5 23 1 1 1 1 1 /h/x", // a cleanup the journal no longer holds
        "claim A 3 w.pcm 14 50 60 5 notanumber 1 1 1 1 1 /h/w",
        "moved A 9",
        "released A 2",
        "cleanup C 5 7 200",
        "claim C 1 q.pcm 15 50 60 5 24 1 1 1 1 1 /h/q.pcm",
    };
    const auto parsed = journal::parse(lines);
    ASSERT_EQ(parsed.size(), 2u);
    const JournalCleanup& a = parsed[0];
    EXPECT_EQ(a.id, "A");
    EXPECT_EQ(a.trash, (TrashKey{5, 7}));
    ASSERT_EQ(a.moves.size(), 2u);
    EXPECT_EQ(a.moves[0].state, JournalMove::State::moved);
    EXPECT_EQ(a.moves[0].stamp, (FileStamp{{5, 21}, 10, 1, 2, 3, 4}));
    EXPECT_EQ(a.moves[0].infoInode, 11u);
    EXPECT_EQ(a.moves[0].infoModified, (platform::Timestamp{50, 60}));
    EXPECT_EQ(a.moves[1].entry, "y z.pcm");
    EXPECT_EQ(a.moves[1].originalPath, "/h/a/y z.pcm");
    EXPECT_EQ(a.moves[1].state, JournalMove::State::released);
    ASSERT_EQ(a.movedEntries().size(), 1u);
    EXPECT_EQ(a.movedEntries()[0]->originalPath, "/h/a/x.pcm");
    EXPECT_EQ(parsed[1].moves.at(0).state, JournalMove::State::claimed);
    EXPECT_EQ(journal::latest(parsed, {5, 7}), &parsed[1]);
    EXPECT_EQ(journal::latest(parsed, {5, 8}), nullptr);

    // Through the file: a torn last line is not read, and the next line added stays whole.
    fs::create_directories(stateDir());
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    appendText(journalPath(), text + "claim C 2 r.pcm 16 50 60 5 25 1 1 1 1 1 /h/r");
    EXPECT_EQ(cleanups().at(1).moves.size(), 1u) << "the torn claim was read";
    platform::UniqueFd state(::open(stateDir().c_str(), O_RDONLY | O_DIRECTORY));
    platform::AppendLog log;
    ASSERT_FALSE(platform::AppendLog::open(state.get(), journal::fileName, log));
    log.add("moved C 1\n");
    ASSERT_FALSE(log.sync());
    EXPECT_EQ(cleanups().at(1).moves.at(0).state, JournalMove::State::moved);
}

// Names, paths and stamps come back from the file as they were written, whatever bytes they
// hold.
TEST_F(JournalTest, RecordsComeBackExactly) {
    const std::vector<std::string> names = {"a b.pcm",   "100%.pcm",     "tab\there",
                                            "new\nline", "\xff\xfe.pcm", "é.pcm"};
    fs::create_directories(stateDir());
    platform::UniqueFd state(::open(stateDir().c_str(), O_RDONLY | O_DIRECTORY));
    platform::AppendLog log;
    ASSERT_FALSE(platform::AppendLog::open(state.get(), journal::fileName, log));
    const FileStamp stamp{{42, 99}, 12345, 1700000000, 123456789, 1700000001, 987654321};
    JournalWriter writer(std::move(log), [&](const platform::ExpectedEntry&) { return stamp; });
    ASSERT_FALSE(writer.begin({1, 2}));
    for (const std::string& name : names) {
        const platform::TrashClaim claim{name, 7, {50, 60}, "/home/u/" + name, {42, 99, {}}};
        ASSERT_FALSE(writer.claiming(claim));
        writer.moved(claim);
    }
    ASSERT_FALSE(writer.sync());
    const auto read = cleanups();
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].id, writer.id());
    ASSERT_EQ(read[0].movedEntries().size(), names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(read[0].moves[i].entry, names[i]);
        EXPECT_EQ(read[0].moves[i].originalPath, "/home/u/" + names[i]);
        EXPECT_EQ(read[0].moves[i].stamp, stamp);
    }
}

// A killed run left an info file for X.pcm whose file never moved; the next cleanup moves
// another X.pcm too. Whichever of the two it moves first, the leftover is settled before any
// move: no ghost, each path listed once.
TEST_F(JournalTest, LeftoverIsSettledWhateverTheNameOrder) {
    for (const char* leftoverDirectory : {"AAA", "ZZZ"}) {
        SCOPED_TRACE(leftoverDirectory);
        fs::remove_all(home.path(".local"));
        const std::string first = home.writeFile(xcodeRoot + "AAA/X.pcm", 100);
        const std::string last = home.writeFile(xcodeRoot + "ZZZ/X.pcm", 100);
        const std::vector<KeptFile> kept = {keep(first), keep(last)};
        const std::string leftover = leftoverDirectory == std::string("AAA") ? first : last;
        leaveKilledRun({leftover}, false);
        ASSERT_EQ(trashEntries(trashDir()).size(), 1u);

        const CleanupResult outcome = cleanAll();

        EXPECT_EQ(outcome.moved, 2);
        EXPECT_EQ(outcome.skipped, 0);
        EXPECT_TRUE(nothingLost(trashDir(), kept));
        EXPECT_TRUE(trashConsistent(trashDir()));
        EXPECT_EQ(trashEntries(trashDir()).size(), 2u);
        if (const auto listed = test::trashListPaths(home.path())) {
            std::vector<std::string> paths = *listed;
            std::sort(paths.begin(), paths.end());
            EXPECT_EQ(paths, (std::vector<std::string>{first, last}));
        }
        // The killed run's claim is marked now, as released; the new run's two as moved.
        const auto read = cleanups();
        ASSERT_EQ(read.size(), 2u);
        EXPECT_EQ(read[0].moves.at(0).state, JournalMove::State::released);
        EXPECT_EQ(read[1].movedEntries().size(), 2u);
    }
}

// A killed run whose file did move (its mark never written) keeps its entry; an info file that
// is not the claimed one (another program's, under the same name) is never touched.
TEST_F(JournalTest, SettlingKeepsMovedEntriesAndOthersInfoFiles) {
    const std::string moved = home.writeFile(xcodeRoot + "AAA/moved.pcm", 100);
    const std::string other = home.writeFile(xcodeRoot + "AAA/other.pcm", 100);
    const KeptFile movedFile = keep(moved);
    leaveKilledRun({moved}, true);
    leaveKilledRun({other}, false);
    // Someone else's info file now under the claimed name: the same text, another file.
    const std::string otherInfo = trashDir() + "/info/other.pcm.trashinfo";
    const std::string text = readText(otherInfo);
    std::ofstream(otherInfo + ".new") << text;
    fs::rename(otherInfo + ".new", otherInfo);
    fs::remove(other); // its file is elsewhere by now

    CacheCleaner(home.path()).settleLeftovers();

    EXPECT_TRUE(nothingLost(trashDir(), {movedFile}));
    EXPECT_EQ(readText(otherInfo), text);
    const auto read = cleanups();
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].moves.at(0).state, JournalMove::State::moved);
    EXPECT_EQ(read[1].moves.at(0).state, JournalMove::State::released);
    // Settled once: a second pass changes nothing and adds no line.
    const std::string journalText = readText(journalPath());
    CacheCleaner(home.path()).settleLeftovers();
    EXPECT_EQ(readText(journalPath()), journalText);
}

// Only the latest cleanups are kept: the journal is appended to up to that many, then written
// anew and renamed over, never rewritten in place.
TEST_F(JournalTest, KeepsTheLatestCleanups) {
    constexpr int runs = static_cast<int>(journal::keptCleanups) + 5;
    std::vector<std::string> paths;
    for (int run = 0; run < runs; ++run) {
        SCOPED_TRACE("run " + std::to_string(run + 1));
        paths.push_back(home.writeFile(xcodeRoot + "AAA/m" + std::to_string(run) + ".pcm", 100));
        // The journal as it was before this run, held open.
        const platform::UniqueFd before(::open(journalPath().c_str(), O_RDONLY | O_CLOEXEC));
        struct stat old {};
        if (before)
            ::fstat(before.get(), &old);

        ASSERT_EQ(cleanAll().moved, 1);

        if (!before)
            continue;
        struct stat now {};
        ASSERT_EQ(::fstat(before.get(), &now), 0);
        if (run < static_cast<int>(journal::keptCleanups)) {
            EXPECT_EQ(now.st_nlink, 1u) << "replaced before it had to be";
            EXPECT_GT(now.st_size, old.st_size);
        } else {
            EXPECT_EQ(now.st_nlink, 0u) << "not replaced";
            EXPECT_EQ(now.st_size, old.st_size) << "rewritten in place";
        }
    }
    const auto read = cleanups();
    ASSERT_EQ(read.size(), journal::keptCleanups);
    for (size_t i = 0; i < read.size(); ++i) {
        ASSERT_EQ(read[i].movedEntries().size(), 1u);
        EXPECT_EQ(read[i].movedEntries()[0]->originalPath, paths[runs - read.size() + i]);
    }
    // Nothing but the journal and its lock in the state directory: no temporary file left.
    for (const auto& entry : fs::directory_iterator(stateDir()))
        EXPECT_TRUE(entry.path().filename() == journal::fileName ||
                    entry.path().filename().string().ends_with(".lock"))
            << entry.path();
}

// While one cleanup holds a Trash, a second waits, then moves nothing and says why.
TEST_F(JournalTest, SecondCleanupIntoTheSameTrashMovesNothing) {
    const std::string path = home.writeFile(xcodeRoot + "AAA/a.pcm", 100);
    const KeptFile kept = keep(path);
    {
        platform::Trash trash(home.path());
        ASSERT_FALSE(trash.prepare());
        std::unique_ptr<CleanupSession> first;
        ASSERT_EQ(
            CleanupSession::begin(home.path(), trash, std::chrono::milliseconds(0), {}, first),
            CleanupSession::Start::ready);

        const CleanupResult outcome = cleanAll(std::chrono::milliseconds(20));

        EXPECT_TRUE(outcome.anotherCleanupRunning);
        EXPECT_EQ(outcome.moved, 0);
        EXPECT_EQ(outcome.skipped, 1);
        EXPECT_TRUE(trashEntries(trashDir()).empty());
        EXPECT_EQ(inodeOf(path), kept.inode);
    }
    const CleanupResult outcome = cleanAll(std::chrono::milliseconds(20));
    EXPECT_FALSE(outcome.anotherCleanupRunning);
    EXPECT_EQ(outcome.moved, 1);
    EXPECT_TRUE(nothingLost(trashDir(), {kept}));
}

// An unmarked claim is a leftover only once its cleanup has ended: while a cleanup holds the
// Trash, its claim between the info file's link and the file's rename is left alone by a second
// cleanup and by the window's start.
TEST_F(JournalTest, ClaimOfARunningCleanupIsLeftAlone) {
    const std::string inFlight = home.writeFile(xcodeRoot + "AAA/flight.pcm", 100);
    platform::Trash trash(home.path());
    ASSERT_FALSE(trash.prepare());
    std::unique_ptr<CleanupSession> running;
    ASSERT_EQ(CleanupSession::begin(home.path(), trash, std::chrono::milliseconds(0), {}, running),
              CleanupSession::Start::ready);
    leaveKilledRun({inFlight}, false); // as the running cleanup has it, mid-move
    const std::string info = trashDir() + "/info/flight.pcm.trashinfo";
    const std::string journalText = readText(journalPath());

    CacheCleaner(home.path()).settleLeftovers();
    EXPECT_TRUE(cleanAll(std::chrono::milliseconds(20)).anotherCleanupRunning);

    EXPECT_TRUE(fs::exists(info));
    EXPECT_EQ(readText(journalPath()), journalText);
}

// The lock lies in the runtime directory only when that is the user's alone; else in the state
// directory.
TEST_F(JournalTest, LockFileGoesWhereOnlyTheUserMayWrite) {
    struct Case {
        const char* label;
        mode_t mode; // of the runtime directory; 0: none
        bool relative;
        bool inRuntime;
    };
    const std::vector<Case> cases = {
        {"private runtime directory", 0700, false, true},
        {"others may write it", 0777, false, false},
        {"group may write it", 0770, false, false},
        {"relative", 0700, true, false},
        {"unset", 0, false, false},
    };
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::optional<std::string> original =
        saved ? std::optional<std::string>(saved) : std::nullopt;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(home.path("run"));
        fs::remove_all(stateDir());
        if (c.mode) {
            fs::create_directories(home.path("run"));
            ::chmod(home.path("run").c_str(), c.mode);
            ::setenv("XDG_RUNTIME_DIR", c.relative ? "run" : home.path("run").c_str(), 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
        home.writeFile(xcodeRoot + "AAA/a.pcm", 100);
        EXPECT_EQ(cleanAll().moved, 1);
        const auto locks = [](const std::string& dir) {
            size_t count = 0;
            if (fs::is_directory(dir))
                for (const auto& entry : fs::directory_iterator(dir))
                    count += entry.path().filename().string().starts_with("cleanup-");
            return count;
        };
        EXPECT_EQ(locks(home.path("run/zuz-ovizivu")), c.inRuntime ? 1u : 0u);
        EXPECT_EQ(locks(stateDir()), c.inRuntime ? 0u : 1u);
    }
    if (original)
        ::setenv("XDG_RUNTIME_DIR", original->c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
}

} // namespace
