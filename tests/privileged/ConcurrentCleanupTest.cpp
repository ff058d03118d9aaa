// Cleanups at the same time into one Trash: two or three started together on what a killed run
// left, and one of two stopped and continued again and again. Whatever the order, each ends
// with as many entries for trash-list as files in Trash/files as files moved: no orphan, no
// ghost, nothing lost, nothing of another user moved.

#include "AttackSupport.h"
#include "support/KilledRun.h"
#include "support/TrashContents.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace zuz;
using namespace zuz::test;
using namespace zuz::test::attack;

namespace {

bool readByte(int fd) {
    char byte;
    ssize_t n;
    do {
        n = ::read(fd, &byte, 1);
    } while (n < 0 && errno == EINTR);
    return n == 1;
}

std::string readAll(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) != 0) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
    }
    return text;
}

struct Racer {
    pid_t pid = -1;
    int output = -1;
};

// Starts a cleanup of `home` per entry of `starts`, each a process of the test user that scans,
// then waits; once all have scanned, each is released at its offset from the first, so that the
// later ones start while the earlier ones move. `meanwhile` (as root, with their process IDs) is
// called again and again until every one has ended. Their results, in order of `starts`;
// nothing when one of them did not run to its end.
std::optional<std::vector<CleanupResult>>
cleanTogether(const UserHome& home, const std::vector<std::chrono::microseconds>& starts,
              const std::function<void(const std::vector<pid_t>&)>& meanwhile = {}) {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0)
        return std::nullopt;
    std::vector<Racer> racers;
    std::vector<int> goes;
    for (size_t i = 0; i < starts.size(); ++i) {
        int output[2];
        int go[2];
        if (::pipe2(output, O_CLOEXEC) != 0 || ::pipe2(go, O_CLOEXEC) != 0)
            return std::nullopt;
        const pid_t pid = ::fork();
        if (pid == 0) {
            const TestUser& user = home.user();
            if (::setgroups(0, nullptr) != 0 || ::setresgid(user.gid, user.gid, user.gid) != 0 ||
                ::setresuid(user.uid, user.uid, user.uid) != 0)
                ::_exit(120);
            ::setenv("HOME", home.path().c_str(), 1);
            for (const char* name : {"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"})
                ::unsetenv(name);
            const CacheCleaner cleaner(home.path());
            std::vector<ScanResult> results = cleaner.scan();
            for (ScanResult& result : results)
                result.selected = true;
            if (::write(ready[1], "r", 1) != 1 || !readByte(go[0]))
                ::_exit(121);
            const CleanupResult result =
                cleaner.clean(results, idleProcessList, nullptr, CleanupSettings{});
            const std::string text = std::to_string(result.moved) + " " +
                                     std::to_string(result.skipped) + " " +
                                     std::to_string(result.anotherCleanupRunning) + "\n";
            if (::write(output[1], text.data(), text.size()) != ssize_t(text.size()))
                ::_exit(122);
            ::_exit(0);
        }
        ::close(output[1]);
        ::close(go[0]);
        goes.push_back(go[1]);
        racers.push_back({pid, output[0]});
        if (pid < 0)
            return std::nullopt;
    }
    ::close(ready[1]);
    size_t scanned = 0;
    while (scanned < starts.size() && readByte(ready[0]))
        ++scanned;
    ::close(ready[0]);
    bool released = scanned == starts.size();
    std::vector<size_t> order(starts.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return starts[a] < starts[b]; });
    const auto first = std::chrono::steady_clock::now();
    for (const size_t i : order) {
        std::this_thread::sleep_until(first + starts[i]);
        released = ::write(goes[i], "g", 1) == 1 && released;
    }
    for (const int fd : goes)
        ::close(fd);

    std::vector<pid_t> running;
    for (const Racer& racer : racers)
        running.push_back(racer.pid);
    std::vector<int> statuses(racers.size(), -1);
    size_t ended = 0;
    while (ended < racers.size()) {
        if (meanwhile)
            meanwhile(running);
        for (size_t i = 0; i < racers.size(); ++i) {
            if (statuses[i] != -1)
                continue;
            int status = 0;
            if (::waitpid(racers[i].pid, &status, meanwhile ? WNOHANG : 0) == racers[i].pid) {
                statuses[i] = status;
                ++ended;
            }
        }
    }
    std::vector<CleanupResult> results;
    for (size_t i = 0; i < racers.size(); ++i) {
        std::istringstream text(readAll(racers[i].output));
        ::close(racers[i].output);
        CleanupResult result;
        int busy = -1;
        text >> result.moved >> result.skipped >> busy;
        result.anotherCleanupRunning = busy == 1;
        if (!released || !WIFEXITED(statuses[i]) || WEXITSTATUS(statuses[i]) != 0 || busy < 0)
            return std::nullopt;
        results.push_back(result);
    }
    return results;
}

// Every entry of the home but the Trash and the program's own state (the journal changes).
std::vector<Entry> homeInventory(const UserHome& home) {
    std::vector<Entry> entries = inventory(home);
    const std::string state = home.path(".local/state/");
    std::erase_if(entries, [&](const Entry& entry) { return entry.path.starts_with(state); });
    return entries;
}

size_t filesInTrash(const UserHome& home) {
    size_t count = 0;
    for (const TrashEntry& entry : trashEntries(home.trash()))
        count += entry.hasFile;
    return count;
}

// The Trash agrees with itself, with trash-list and with what the cleanups said they moved.
::testing::AssertionResult trashMatchesMoves(const UserHome& home, const std::vector<Entry>& before,
                                             const std::vector<CleanupResult>& results,
                                             const std::string& othersFile) {
    if (auto lost = nothingLost(home, before); !lost)
        return lost;
    size_t moved = 0;
    for (const Entry& entry : before) {
        struct stat st {};
        moved += !(::lstat(entry.path.c_str(), &st) == 0 && st.st_ino == entry.inode);
    }
    int64_t reported = 0;
    for (const CleanupResult& result : results)
        reported += result.moved;
    const size_t inTrash = filesInTrash(home);
    if (inTrash != moved || static_cast<int64_t>(inTrash) != reported)
        return ::testing::AssertionFailure() << inTrash << " files in Trash/files, " << moved
                                             << " moved, " << reported << " reported moved";
    const auto listed = runAsUser(home.user(), [&] {
        const auto paths = trashListPaths(home.path());
        return paths ? std::to_string(paths->size()) : std::string("none");
    });
    if (listed && *listed != "none" && *listed != std::to_string(inTrash))
        return ::testing::AssertionFailure()
               << "trash-list lists " << *listed << " entries, Trash/files holds " << inTrash;
    struct stat st {};
    if (::lstat(othersFile.c_str(), &st) != 0 || st.st_uid != nobody)
        return ::testing::AssertionFailure() << "another user's file was moved";
    return ::testing::AssertionSuccess();
}

// Three directories with the same names, so that moves collide and take numbered names, and a
// file of another user among them.
constexpr int namesPerDirectory = 100;
std::string buildCollidingTree(const UserHome& home) {
    for (const char* directory : {"AAA", "BBB", "CCC"})
        for (int i = 0; i < namesPerDirectory; ++i)
            home.writeFile(xcodeRoot + "/" + directory + "/m" + std::to_string(i) + ".pcm", 100);
    const std::string others = home.writeFile(xcodeRoot + "/BBB/theirs.pcm", 100);
    home.handOver();
    ::lchown(others.c_str(), nobody, nobody);
    return others;
}

TEST(ConcurrentCleanup, StartedTogetherOnALeftoverLoseNothing) {
    TestUser user{};
    ZUZ_REQUIRE_ROOT(user);
    const unsigned seed = static_cast<unsigned>(std::random_device{}());
    std::printf("[ race ] seed %u\n", seed);
    std::mt19937 random(seed);
    constexpr int trials = 40;
    for (const int count : {2, 3}) {
        int refused = 0;
        for (int trial = 0; trial < trials; ++trial) {
            SCOPED_TRACE(std::to_string(count) + " cleanups, trial " + std::to_string(trial + 1) +
                         ", seed " + std::to_string(seed));
            // On a tmpfs, so that the synced info files cost no disk flushes.
            TempDir mountPoint("zuz-race-home");
            TmpfsMount mount(mountPoint.path(), user, "64m");
            if (!mount.mounted())
                GTEST_SKIP() << "cannot mount a tmpfs: " << mount.error();
            UserHome home(user, mountPoint.path());
            const std::string others = buildCollidingTree(home);
            // A killed run's leftover for one of the files, which every cleanup will try.
            const char* const directories[] = {"AAA", "BBB", "CCC"};
            const std::string path = home.path(xcodeRoot + "/" + directories[random() % 3] + "/m" +
                                               std::to_string(random() % 20) + ".pcm");
            const auto left = runAsUser(user, [&] {
                return std::string(leaveKilledRun(home.path(), {path}, false) ? "ok" : "failed");
            });
            ASSERT_EQ(left, std::optional<std::string>("ok"));
            const std::vector<Entry> before = homeInventory(home);

            // The first at once, the others within the time one cleanup takes.
            std::uniform_int_distribution<int> offset(0, 20000);
            std::vector<std::chrono::microseconds> starts = {std::chrono::microseconds(0)};
            while (starts.size() < size_t(count))
                starts.emplace_back(offset(random));
            const auto results = cleanTogether(home, starts);

            ASSERT_TRUE(results);
            ASSERT_TRUE(trashMatchesMoves(home, before, *results, others));
            EXPECT_EQ(filesInTrash(home), size_t(3 * namesPerDirectory));
            for (const CleanupResult& result : *results)
                refused += result.anotherCleanupRunning;
        }
        std::printf("[ race ] %d cleanups at once, %d trials: %d refused as another ran\n", count,
                    trials, refused);
    }
}

TEST(ConcurrentCleanup, OneOfTwoStoppedAgainAndAgainLosesNothing) {
    TestUser user{};
    ZUZ_REQUIRE_ROOT(user);
    const unsigned seed = static_cast<unsigned>(std::random_device{}());
    std::printf("[ stop ] seed %u\n", seed);
    std::mt19937 random(seed);
    constexpr int runs = 3;
    constexpr int directories = 20;
    constexpr int perDirectory = 1000;
    for (int run = 0; run < runs; ++run) {
        SCOPED_TRACE("run " + std::to_string(run + 1) + ", seed " + std::to_string(seed));
        // On a tmpfs, so that twenty thousand synced info files cost no disk flushes.
        TempDir mountPoint("zuz-stop-home");
        TmpfsMount mount(mountPoint.path(), user, "256m");
        if (!mount.mounted())
            GTEST_SKIP() << "cannot mount a tmpfs: " << mount.error();
        UserHome home(user, mountPoint.path());
        const auto written = runAsUser(user, [&]() -> std::string {
            for (int d = 0; d < directories; ++d)
                if (!writeOldFiles(home.path(xcodeRoot + "/D" + std::to_string(d)), perDirectory,
                                   "m", ".pcm"))
                    return "error";
            return leaveKilledRun(home.path(), {home.path(xcodeRoot + "/D7/m7.pcm")}, false)
                       ? "ok"
                       : "error";
        });
        ASSERT_EQ(written, std::optional<std::string>("ok"));
        const std::string others = home.writeFile(xcodeRoot + "/D3/theirs.pcm", 100);
        ::lchown(others.c_str(), nobody, nobody);
        const std::vector<Entry> before = homeInventory(home);

        // One of the two, picked at random, is stopped and continued at random intervals.
        const size_t victim = random() % 2;
        std::uniform_int_distribution<int> pause(0, 3000); // microseconds
        int stops = 0;
        const std::vector<std::chrono::microseconds> together(2);
        const auto results = cleanTogether(home, together, [&](const std::vector<pid_t>& pids) {
            ::kill(pids[victim], SIGSTOP);
            ++stops;
            std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
            ::kill(pids[victim], SIGCONT);
            std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
        });

        ASSERT_TRUE(results);
        ASSERT_TRUE(trashMatchesMoves(home, before, *results, others));
        EXPECT_EQ(filesInTrash(home), size_t(directories * perDirectory));
        std::printf("[ stop ] run %d: %d stops of cleanup %zu; moved %lld and %lld%s\n", run + 1,
                    stops, victim + 1, static_cast<long long>((*results)[0].moved),
                    static_cast<long long>((*results)[1].moved),
                    (*results)[0].anotherCleanupRunning || (*results)[1].anotherCleanupRunning
                        ? ", one refused as the other ran"
                        : "");
    }
}

} // namespace
