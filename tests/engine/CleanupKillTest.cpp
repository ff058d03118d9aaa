// A cleanup into the real Trash killed with SIGKILL at random moments, again and again: nothing
// may be lost, no info file may be empty or half-written, and the cleanup that finally runs to
// its end leaves no entry without its file.

#include "engine/CacheCleaner.h"
#include "support/CacheRoots.h"
#include "support/HomeTrashTest.h"
#include "support/TempHome.h"
#include "support/TrashContents.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <regex>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace zuz;
using test::idle;
using test::keep;
using test::KeptFile;
using test::nothingLost;
using test::TempHome;
using test::trashConsistent;
using test::trashEntries;

namespace {

const std::string xcodeRoot = test::cacheRoot(CacheTarget::xcode);
// Six directories with the same hundred names, so that moves collide and take numbered names.
const std::vector<std::string> directories = {"AAA", "BBB", "CCC", "DDD", "EEE", "FFF"};
constexpr int namesPerDirectory = 100;

// Every info file is whole: the three lines, with a Path= that decodes.
::testing::AssertionResult infoFilesComplete(const std::string& trashDir) {
    static const std::regex whole("\\[Trash Info\\]\nPath=[^\n]+\n"
                                  "DeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n");
    for (const auto& entry : trashEntries(trashDir)) {
        if (!entry.hasInfo)
            continue;
        if (entry.infoText.empty())
            return ::testing::AssertionFailure() << "empty info file: " << entry.name;
        if (!std::regex_match(entry.infoText, whole) || !entry.originalPath)
            return ::testing::AssertionFailure()
                   << "incomplete info file: " << entry.name << ": " << entry.infoText;
    }
    return ::testing::AssertionSuccess();
}

size_t infoFilesWithoutFile(const std::string& trashDir) {
    size_t count = 0;
    for (const auto& entry : trashEntries(trashDir))
        count += entry.hasInfo && !entry.hasFile;
    return count;
}

// Scans `home` and cleans every cache found, the process list idle; `scanned` is called between
// the two.
CleanupResult scanAndCleanAll(const std::string& home, const std::function<void()>& scanned = {},
                              const CacheCleaner::ProgressReport& progress = {}) {
    const CacheCleaner cleaner(home);
    std::vector<ScanResult> results = cleaner.scan();
    for (ScanResult& result : results)
        result.selected = true;
    if (scanned)
        scanned();
    return cleaner.clean(results, idle, nullptr, CleanupSettings{}, progress);
}

// Scans and cleans `home` in a child process, killed `delay` after its scan ended.
void cleanAndKill(const std::string& home, std::chrono::microseconds delay) {
    int ready[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(ready[0]);
        scanAndCleanAll(home, [&] { (void)!::write(ready[1], "s", 1); });
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte;
    const ssize_t n = ::read(ready[0], &byte, 1);
    ::close(ready[0]);
    EXPECT_EQ(n, 1) << "the child did not finish its scan";
    std::this_thread::sleep_for(delay);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

class CleanupKill : public test::HomeTrashTest {};

TEST_F(CleanupKill, KilledAtRandomMomentsLosesNothingAndLeavesNoGhost) {
    const unsigned seed = static_cast<unsigned>(std::random_device{}());
    std::printf("[ kill ] seed %u\n", seed);
    std::mt19937 random(seed);
    constexpr int runs = 4;
    constexpr int killsPerRun = 3;
    for (int run = 0; run < runs; ++run) {
        SCOPED_TRACE("run " + std::to_string(run + 1) + ", seed " + std::to_string(seed));
        TempHome home;
        const std::string trashDir = home.path(".local/share/Trash");
        std::vector<KeptFile> kept;
        for (const std::string& directory : directories)
            for (int i = 0; i < namesPerDirectory; ++i)
                kept.push_back(keep(home.writeFile(
                    xcodeRoot + directory + "/m" + std::to_string(i) + ".pcm", 100)));
        const size_t total = kept.size();

        for (int kill = 0; kill < killsPerRun; ++kill) {
            SCOPED_TRACE("kill " + std::to_string(kill + 1));
            std::uniform_int_distribution<int> delay(0, 400000);
            cleanAndKill(home.path(), std::chrono::microseconds(delay(random)));
            ASSERT_TRUE(nothingLost(trashDir, kept));
            ASSERT_TRUE(infoFilesComplete(trashDir));
            // Each kill leaves at most the one info file whose move it interrupted, and each run
            // settles what the one before it left before it moves anything.
            const size_t leftovers = infoFilesWithoutFile(trashDir);
            EXPECT_LE(leftovers, 1u);
            std::printf("[ kill ] run %d, kill %d: %zu entries in the Trash, %zu without file\n",
                        run + 1, kill + 1, trashEntries(trashDir).size(), leftovers);
        }

        // The next cleanup, left to finish, settles every leftover from the journal and moves
        // the rest.
        EXPECT_EQ(scanAndCleanAll(home.path()).skipped, 0);

        EXPECT_TRUE(nothingLost(trashDir, kept));
        EXPECT_TRUE(infoFilesComplete(trashDir));
        EXPECT_TRUE(trashConsistent(trashDir)); // no info file without its file: no ghost
        EXPECT_EQ(trashEntries(trashDir).size(), total);
        for (const KeptFile& file : kept)
            EXPECT_NE(::access(file.path.c_str(), F_OK), 0) << file.path << " still in place";

        // The standard client reads every entry.
        if (::access("/usr/bin/trash-list", X_OK) == 0) {
            const std::string command = "HOME='" + home.path() + "' /usr/bin/trash-list 2>&1";
            std::string listing;
            if (FILE* pipe = ::popen(command.c_str(), "r")) {
                char buffer[4096];
                size_t n;
                while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
                    listing.append(buffer, n);
                ::pclose(pipe);
            }
            EXPECT_EQ(listing.find("Parse Error"), std::string::npos) << listing;
            EXPECT_EQ(static_cast<size_t>(std::count(listing.begin(), listing.end(), '\n')), total);
        }
    }
}

// Scans and cleans `home` in a child process, killed once it has handled `fraction` of its files
// (as its progress tells, batch by batch), `extra` later: the kill lands anywhere in a batch.
void cleanAndKillAt(const std::string& home, double fraction, std::chrono::microseconds extra) {
    int report[2];
    ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(report[0]);
        scanAndCleanAll(home, {}, [&](const CacheCleaner::Progress& progress) {
            const int64_t told[2] = {progress.handled, progress.total};
            (void)!::write(report[1], told, sizeof told);
        });
        ::_exit(0);
    }
    ::close(report[1]);
    int64_t told[2] = {0, 0};
    while (::read(report[0], told, sizeof told) == static_cast<ssize_t>(sizeof told))
        if (told[0] >= static_cast<int64_t>(fraction * static_cast<double>(told[1])))
            break;
    std::this_thread::sleep_for(extra);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(report[0]);
}

// Names in info/ that are no info file: a temporary one left behind.
std::vector<std::string> strayInfoNames(const std::string& trashDir) {
    std::vector<std::string> stray;
    if (DIR* dir = ::opendir((trashDir + "/info").c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != ".." && !name.ends_with(".trashinfo"))
                stray.push_back(name);
        }
        ::closedir(dir);
    }
    return stray;
}

// The same with batched moves over many directories: 20,000 files in 2,000 directories, the
// first few sharing their names so that batches take numbered names, each run killed three
// times at points spread over its moves.
TEST_F(CleanupKill, KilledDuringBatchedMovesLosesNothingAndLeavesNoOrphan) {
    const unsigned seed = static_cast<unsigned>(std::random_device{}());
    std::printf("[ kill ] seed %u\n", seed);
    std::mt19937 random(seed);
    constexpr int runs = 4;
    constexpr int killsPerRun = 3;
    constexpr int directoryCount = 2000;
    constexpr int filesPerDirectory = 10;
    constexpr int sharingNames = 5;
    for (int run = 0; run < runs; ++run) {
        SCOPED_TRACE("run " + std::to_string(run + 1) + ", seed " + std::to_string(seed));
        TempHome home;
        const std::string trashDir = home.path(".local/share/Trash");
        std::vector<KeptFile> kept;
        for (int d = 0; d < directoryCount; ++d) {
            char directory[16];
            std::snprintf(directory, sizeof directory, "D%04d/", d);
            for (int i = 0; i < filesPerDirectory; ++i) {
                const std::string name =
                    (d < sharingNames ? "m" : std::string(directory, 5) + "-m") +
                    std::to_string(i) + ".pcm";
                kept.push_back(keep(home.writeFile(xcodeRoot + directory + name, 64)));
            }
        }
        const size_t total = kept.size();

        std::uniform_real_distribution<double> fraction(0.0, 1.0);
        std::uniform_int_distribution<int> extra(0, 40000);
        for (int kill = 0; kill < killsPerRun; ++kill) {
            SCOPED_TRACE("kill " + std::to_string(kill + 1));
            cleanAndKillAt(home.path(), fraction(random), std::chrono::microseconds(extra(random)));
            ASSERT_TRUE(nothingLost(trashDir, kept));
            ASSERT_TRUE(infoFilesComplete(trashDir));
            // A batch names and moves its files one by one: a kill leaves at most one info file
            // without its file, and each run settles the one before it.
            EXPECT_LE(infoFilesWithoutFile(trashDir), 1u);
            EXPECT_TRUE(strayInfoNames(trashDir).empty());
            std::printf("[ kill ] run %d, kill %d: %zu entries in the Trash\n", run + 1, kill + 1,
                        trashEntries(trashDir).size());
        }

        EXPECT_EQ(scanAndCleanAll(home.path()).skipped, 0);

        EXPECT_TRUE(nothingLost(trashDir, kept));
        EXPECT_TRUE(infoFilesComplete(trashDir));
        EXPECT_TRUE(trashConsistent(trashDir)); // no info file without its file, nor the reverse
        EXPECT_TRUE(strayInfoNames(trashDir).empty());
        std::multiset<std::string> inTrash;
        for (const auto& entry : trashEntries(trashDir))
            if (entry.hasFile && entry.originalPath)
                inTrash.insert(*entry.originalPath);
        std::multiset<std::string> everyFile;
        for (const KeptFile& file : kept) {
            everyFile.insert(file.path);
            EXPECT_NE(::access(file.path.c_str(), F_OK), 0) << file.path << " still in place";
        }
        EXPECT_EQ(inTrash, everyFile);
        EXPECT_EQ(inTrash.size(), total);

        // The standard client lists exactly the files in files/.
        if (const auto listed = test::trashListPaths(home.path())) {
            EXPECT_EQ(std::multiset<std::string>(listed->begin(), listed->end()), inTrash);
        } else {
            ADD_FAILURE_AT(__FILE__, __LINE__) << "trash-list gave no listing";
        }
    }
}

} // namespace
