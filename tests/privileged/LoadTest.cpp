// Load: a scan of a 100,000-entry home and a cleanup of 10,000 files run to completion with
// bounded memory. The peak resident size of the engine's process is printed for the record;
// the bound asserted is generous (sanitizer builds use several times the memory).

#include "AttackSupport.h"
#include "platform/Trash.h"

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zuz;
using namespace zuz::test;
using namespace zuz::test::attack;

namespace {

constexpr long memoryBoundKB = 512 * 1024;

long statusKB(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.compare(0, prefix.size(), prefix) == 0)
            return std::stol(line.substr(prefix.size()));
    return -1;
}

// Peak tracking from here on: the fork's copy of the parent does not count.
void resetPeak() {
    ::prctl(PR_SET_DUMPABLE, 1); // lets this process write its own /proc files after dropping root
    std::ofstream("/proc/self/clear_refs") << "5";
}

// `count` old files of one byte (one allocated block each) in directory `dir` of the home.
bool writeFiles(const std::string& dir, const std::string& suffix, int count) {
    std::filesystem::create_directories(dir);
    const timespec old[2] = {{static_cast<time_t>(secondsAgo(30)), 0},
                             {static_cast<time_t>(secondsAgo(30)), 0}};
    for (int i = 0; i < count; ++i) {
        const std::string path = dir + "/f" + std::to_string(i) + suffix;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const bool ok = ::write(fd, "z", 1) == 1 && ::futimens(fd, old) == 0;
        ::close(fd);
        if (!ok)
            return false;
    }
    return true;
}

std::string hash(int i) {
    // The last 50 of pip's 56 key digits.
    char text[51];
    std::snprintf(text, sizeof text, "%050x", i);
    return text;
}

struct LoadRun {
    size_t candidates = 0;
    bool limited = false;
    int64_t moved = 0;
    long startKB = 0;
    long peakKB = 0;
    double scanSeconds = 0;
    double cleanSeconds = 0;
};

std::optional<LoadRun> parse(const std::optional<std::string>& text) {
    if (!text || text->rfind("error", 0) == 0)
        return std::nullopt;
    LoadRun run;
    std::istringstream(*text) >> run.candidates >> run.limited >> run.moved >> run.startKB >>
        run.peakKB >> run.scanSeconds >> run.cleanSeconds;
    return run;
}

std::string report(const LoadRun& run) {
    std::ostringstream out;
    out << run.candidates << ' ' << run.limited << ' ' << run.moved << ' ' << run.startKB << ' '
        << run.peakKB << ' ' << run.scanSeconds << ' ' << run.cleanSeconds;
    return out.str();
}

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(Load, ScanOfAHundredThousandEntriesCompletesWithBoundedMemory) {
    TestUser user{};
    ZUZ_REQUIRE_ROOT(user);
    UserHome home(user);
    // 34,000 + 33,000 + 33,000 old files, about 100,100 entries with their directories: every
    // target runs into its 30,000-entry budget.
    const auto built = runAsUser(user, [&]() -> std::string {
        for (int d = 0; d < 34; ++d)
            if (!writeFiles(home.path(std::string(afterEffectsRoot) +
                                      "/24.0/Disk Cache - L.noindex/" +
                                      std::string(1, "0123456789abcdef"[d / 16]) +
                                      "0123456789abcdef"[d % 16]),
                            ".aecache", 1000))
                return "error";
        for (int d = 0; d < 33; ++d)
            if (!writeFiles(home.path(std::string(xcodeRoot) + "/M" + std::to_string(d)), ".pcm",
                            1000) ||
                !writeFiles(home.path(std::string(pipRoot) + "/ab/cd/ef/" + hash(d)), ".whl", 1000))
                return "error";
        return "ok";
    });
    ASSERT_EQ(built, "ok");

    const auto run = parse(runAsUser(user, [&]() -> std::string {
        resetPeak();
        LoadRun run;
        run.startKB = statusKB("VmRSS");
        const auto start = std::chrono::steady_clock::now();
        const std::vector<ScanResult> results = CacheCleaner(home.path()).scan();
        run.scanSeconds = since(start);
        for (const ScanResult& result : results) {
            run.candidates += result.candidates.size();
            run.limited = run.limited || result.limited;
        }
        run.peakKB = statusKB("VmHWM");
        return report(run);
    }));
    ASSERT_TRUE(run);
    // Each target stops at its budget; the directories on the way cost entries too.
    EXPECT_TRUE(run->limited);
    EXPECT_GT(run->candidates, 3u * 29900);
    EXPECT_LE(run->candidates, 3u * 30000);
    std::printf("scan of ~100,100 entries: %zu candidates in %.2f s, peak RSS %ld KiB (+%ld KiB)\n",
                run->candidates, run->scanSeconds, run->peakKB, run->peakKB - run->startKB);
    RecordProperty("peak_rss_kib", std::to_string(run->peakKB));
    EXPECT_LT(run->peakKB - run->startKB, memoryBoundKB);
}

TEST(Load, CleanupOfTenThousandFilesCompletesWithBoundedMemory) {
    TestUser user{};
    ZUZ_REQUIRE_ROOT(user);
    // On a tmpfs, so that the ten thousand synced info files cost no disk flushes.
    TempDir mountPoint("zuz-load-home");
    TmpfsMount mount(mountPoint.path(), user, "512m");
    if (!mount.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs: " << mount.error();
    UserHome home(user, mountPoint.path());

    const auto run = parse(runAsUser(user, [&]() -> std::string {
        for (int d = 0; d < 10; ++d)
            if (!writeFiles(home.path(std::string(xcodeRoot) + "/M" + std::to_string(d)), ".pcm",
                            1000))
                return "error";
        resetPeak();
        LoadRun run;
        run.startKB = statusKB("VmRSS");
        const CacheCleaner cleaner(home.path());
        auto start = std::chrono::steady_clock::now();
        std::vector<ScanResult> results = cleaner.scan();
        run.scanSeconds = since(start);
        for (ScanResult& result : results) {
            result.selected = true;
            run.candidates += result.candidates.size();
            run.limited = run.limited || result.limited;
        }
        platform::Trash trash(home.path());
        start = std::chrono::steady_clock::now();
        const CleanupResult result =
            cleaner.clean(results, idleProcessList, zuz::CacheCleaner::moveInto(trash),
                          [](const std::string&) {});
        run.cleanSeconds = since(start);
        run.moved = result.moved;
        run.peakKB = statusKB("VmHWM");
        return report(run);
    }));
    ASSERT_TRUE(run);
    EXPECT_EQ(run->candidates, 10000u);
    EXPECT_FALSE(run->limited);
    EXPECT_EQ(run->moved, 10000);
    EXPECT_EQ(trashedFiles(home), 10000u);
    std::printf("cleanup of 10,000 files: %.2f s (scan %.2f s), peak RSS %ld KiB (+%ld KiB)\n",
                run->cleanSeconds, run->scanSeconds, run->peakKB, run->peakKB - run->startKB);
    RecordProperty("peak_rss_kib", std::to_string(run->peakKB));
    EXPECT_LT(run->peakKB - run->startKB, memoryBoundKB);
}

} // namespace
