// Cleanup into a temporary home's Trash, per file, against the least a trash can do per file:
// create the info file, write it, fsync it, rename the file into files/.
//
//   cleanup/clean            CacheCleaner::clean as the window calls it: the platform's process
//                            list read before every 25th file, one Trash synced once per cache
//   cleanup/clean-fixed-ps   the same with a fixed process list, so only the file work is left
//   cleanup/bare             the info-file-and-rename loop
//
// Each repetition moves 1,000 files that are 30 days old. Must run as an ordinary user.
#include "engine/CacheCleaner.h"
#include "platform/Trash.h"

#include <benchmark/benchmark.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int filesPerRun = 1000;
constexpr int buckets = 10;
const std::string cacheDirs = "Library/Caches/Adobe/After Effects/24.0/Disk Cache - Local.noindex";

std::string home;
int generation = 0;

bool fail(benchmark::State& state, const std::string& what) {
    state.SkipWithError((what + ": " + std::strerror(errno)).c_str());
    return false;
}

// Writes this run's files, 30 days old, spread over the buckets; returns their directories.
bool makeFiles(benchmark::State& state, std::vector<std::string>& names) {
    const int run = ++generation;
    names.clear();
    const timespec old = {std::time(nullptr) - 30 * 86400, 0};
    const timespec times[2] = {old, old};
    const std::string data(4000, 'a');
    for (int i = 0; i < filesPerRun; ++i) {
        char relative[64];
        std::snprintf(relative, sizeof relative, "%02X/%06d-%04d.aecache", i % buckets, run, i);
        const std::string path = home + "/" + cacheDirs + "/" + relative;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0)
            return fail(state, "create " + path);
        const bool ok =
            ::write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size()) &&
            ::futimens(fd, times) == 0;
        ::close(fd);
        if (!ok)
            return fail(state, "write " + path);
        names.push_back(relative);
    }
    ::sync();
    return true;
}

double seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

void clean(benchmark::State& state, bool fixedProcessList) {
    const zuz::CacheCleaner cleaner(home);
    const std::optional<std::string> processList = zuz::CacheCleaner::defaultCommands();
    if (!processList) {
        state.SkipWithError("/bin/ps gave no process list");
        return;
    }
    const zuz::CacheCleaner::Commands fixedCommands = [&] {
        return processList;
    };
    std::vector<std::string> names;
    for (auto _ : state) {
        if (!makeFiles(state, names))
            return;
        std::vector<zuz::ScanResult> results = cleaner.scan();
        for (zuz::ScanResult& result : results)
            result.selected = true;
        std::string message;
        const auto start = std::chrono::steady_clock::now();
        const zuz::CacheCleaner::Log log = [&](const std::string& text) {
            message = text;
        };
        zuz::CleanupResult outcome;
        if (fixedProcessList) {
            zuz::platform::Trash trash(home);
            outcome =
                cleaner.clean(results, fixedCommands, zuz::CacheCleaner::moveInto(trash), log);
        } else {
            outcome = cleaner.clean(results, log);
        }
        const double elapsed = seconds(std::chrono::steady_clock::now() - start);
        state.SetIterationTime(elapsed);
        if (outcome.moved != filesPerRun || outcome.skipped != 0) {
            state.SkipWithError(("moved " + std::to_string(outcome.moved) + ", skipped " +
                                 std::to_string(outcome.skipped) + " " + message)
                                    .c_str());
            return;
        }
        state.counters["us_per_file"] = elapsed * 1e6 / filesPerRun;
    }
}

void cleanWithPs(benchmark::State& state) {
    clean(state, false);
}
void cleanFixedPs(benchmark::State& state) {
    clean(state, true);
}

int openDirectory(const std::string& path) {
    ::mkdir(path.c_str(), 0700);
    return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

void bare(benchmark::State& state) {
    const std::string trash = home + "/bare-trash";
    const int trashFd = openDirectory(trash);
    const int filesFd = openDirectory(trash + "/files");
    const int infoFd = openDirectory(trash + "/info");
    std::vector<int> bucketFds;
    for (int i = 0; i < buckets; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "/%02X", i);
        bucketFds.push_back(
            ::open((home + "/" + cacheDirs + name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    std::vector<std::string> names;
    for (auto _ : state) {
        if (trashFd < 0 || filesFd < 0 || infoFd < 0 || !makeFiles(state, names))
            return;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < filesPerRun; ++i) {
            const std::string name = names[i].substr(3);
            const std::string text = "[Trash Info]\nPath=" + home + "/" + cacheDirs + "/" +
                                     names[i] + "\nDeletionDate=2026-01-01T00:00:00\n";
            const int fd = ::openat(infoFd, (name + ".trashinfo").c_str(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0 || ::write(fd, text.data(), text.size()) != ssize_t(text.size()) ||
                ::fsync(fd) != 0 || ::close(fd) != 0 ||
                ::renameat(bucketFds[i % buckets], name.c_str(), filesFd, name.c_str()) != 0) {
                fail(state, "bare move of " + name);
                return;
            }
        }
        const double elapsed = seconds(std::chrono::steady_clock::now() - start);
        state.SetIterationTime(elapsed);
        state.counters["us_per_file"] = elapsed * 1e6 / filesPerRun;
    }
    for (int fd : bucketFds)
        ::close(fd);
    ::close(infoFd);
    ::close(filesFd);
    ::close(trashFd);
}

void configure(benchmark::internal::Benchmark* b) {
    b->Iterations(1)->Repetitions(15)->UseManualTime()->Unit(benchmark::kMillisecond);
}

// Interleaved: the two sides share the same disk state.
BENCHMARK(bare)->Name("cleanup/bare")->Apply(configure);
BENCHMARK(cleanFixedPs)->Name("cleanup/clean-fixed-ps")->Apply(configure);
BENCHMARK(cleanWithPs)->Name("cleanup/clean")->Apply(configure);

} // namespace

int main(int argc, char** argv) {
    if (::getuid() == 0 || ::geteuid() == 0) {
        std::fprintf(stderr, "%s: run as an ordinary user; the engine cleans nothing for root\n",
                     argv[0]);
        return 2;
    }
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base && *base ? base : "/var/tmp") + "/zuz-bench-clean.XXXXXX";
    if (!::mkdtemp(pattern.data()))
        return 1;
    home = pattern;
    // The default Trash is the one of $HOME.
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
    std::error_code ignored;
    std::filesystem::create_directories(home + "/" + cacheDirs, ignored);
    for (int i = 0; i < buckets; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "/%02X", i);
        std::filesystem::create_directory(home + "/" + cacheDirs + name, ignored);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(home, ignored);
    return 0;
}
