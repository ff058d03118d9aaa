// Cleanup into a temporary home's Trash, per file, against the least a trash can do per file:
// create the info file, write it, fsync it, rename the file into files/.
//
//   cleanup/clean            CacheCleaner::clean as the window calls it: the platform's process
//                            list read before every 25th file, one Trash synced once per cache
//   cleanup/clean-fixed-ps   the same with a fixed process list, so only the file work is left
//   cleanup/bare             the info-file-and-rename loop
//   process-list/kept        one read of the process list for the busy check, with the names
//                            of the processes seen by the previous read kept
//   process-list/fresh       the same with nothing kept: every process read
//
// Each repetition moves 1,000 files that are 30 days old. Must run as an ordinary user.
//
//   zuz-bench-cleanup --peers=FILES [--rounds=N]
//
// instead moves FILES files per run with `clean` (as the window calls it), `gio trash` and
// `trash-put`, in a new random order every round (3 by default), and prints
// "LABEL MEDIAN-MS MEDIAN-US-PER-FILE" lines. The tools get the files' paths as arguments, 1,000
// to a process.
#include "engine/CacheCleaner.h"
#include "platform/ProcessList.h"
#include "platform/Trash.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

int filesPerRun = 1000;
constexpr int buckets = 10;
const std::string cacheDirs = "Library/Caches/Adobe/After Effects/24.0/Disk Cache - Local.noindex";

std::string home;
int generation = 0;

template <typename State> bool fail(State& state, const std::string& what) {
    state.SkipWithError((what + ": " + std::strerror(errno)).c_str());
    return false;
}

// For the peers' runs, which have no benchmark state.
struct Plain {
    void SkipWithError(const char* message) { std::fprintf(stderr, "%s\n", message); }
};

// Writes this run's files, 30 days old, spread over the buckets; returns their directories.
template <typename State> bool makeFiles(State& state, std::vector<std::string>& names) {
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

void processList(benchmark::State& state, bool kept) {
    zuz::platform::ProcessNameCache cache;
    for (auto _ : state) {
        if (!kept)
            cache = {};
        auto list = zuz::platform::runningCommands(nullptr, cache);
        if (!list) {
            state.SkipWithError("no process list");
            return;
        }
        benchmark::DoNotOptimize(list);
    }
}

BENCHMARK_CAPTURE(processList, kept, true)
    ->Name("process-list/kept")
    ->Repetitions(9)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(processList, fresh, false)
    ->Name("process-list/fresh")
    ->Repetitions(9)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

// Interleaved: the two sides share the same disk state.
BENCHMARK(bare)->Name("cleanup/bare")->Apply(configure);
BENCHMARK(cleanFixedPs)->Name("cleanup/clean-fixed-ps")->Apply(configure);
BENCHMARK(cleanWithPs)->Name("cleanup/clean")->Apply(configure);

// Runs `tool` with the files as arguments, 1,000 to a process; false when one fails.
bool runOn(const std::vector<std::string>& tool, const std::vector<std::string>& names) {
    for (size_t first = 0; first < names.size(); first += 1000) {
        std::vector<std::string> arguments = tool;
        for (size_t i = first; i < std::min(names.size(), first + 1000); ++i)
            arguments.push_back(home + "/" + cacheDirs + "/" + names[i]);
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
            return false;
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return false;
    }
    return true;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The Trash emptied between runs, outside the timing, so that every run starts alike.
void emptyTrash() {
    std::error_code ignored;
    std::filesystem::remove_all(home + "/.local/share/Trash", ignored);
}

int comparePeers(int rounds) {
    struct Side {
        const char* label;
        std::vector<std::string> tool; // empty: our own clean
        std::vector<double> milliseconds;
        std::vector<double> perFile;
    };
    std::vector<Side> sides = {{"clean", {}, {}, {}},
                               {"gio-trash", {"gio", "trash", "--"}, {}, {}},
                               {"trash-put", {"trash-put", "--"}, {}, {}}};
    const zuz::CacheCleaner cleaner(home);
    std::mt19937 random(std::random_device{}());
    std::vector<std::string> names;
    Plain plain;
    for (int round = 0; round < rounds; ++round) {
        std::vector<size_t> order = {0, 1, 2};
        std::shuffle(order.begin(), order.end(), random);
        for (const size_t k : order) {
            Side& side = sides[k];
            emptyTrash();
            if (!makeFiles(plain, names))
                return 1;
            int64_t moved = filesPerRun;
            std::vector<zuz::ScanResult> results;
            if (side.tool.empty()) {
                results = cleaner.scan();
                for (zuz::ScanResult& result : results)
                    result.selected = true;
            }
            const auto start = std::chrono::steady_clock::now();
            if (side.tool.empty()) {
                moved = cleaner.clean(results, [](const std::string&) {}).moved;
            } else if (!runOn(side.tool, names)) {
                std::fprintf(stderr, "%s failed\n", side.label);
                return 1;
            }
            const double elapsed = seconds(std::chrono::steady_clock::now() - start);
            if (moved <= 0) {
                std::fprintf(stderr, "%s moved nothing\n", side.label);
                return 1;
            }
            side.milliseconds.push_back(elapsed * 1e3);
            side.perFile.push_back(elapsed * 1e6 / static_cast<double>(moved));
            // What the scan left past its budget, for the next run to start empty.
            std::error_code ignored;
            for (const std::string& name : names)
                std::filesystem::remove(home + "/" + cacheDirs + "/" + name, ignored);
        }
    }
    emptyTrash();
    for (const Side& side : sides)
        std::printf("%s\t%.1f\t%.1f\n", side.label, median(side.milliseconds),
                    median(side.perFile));
    return 0;
}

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
    int peers = 0;
    int rounds = 3;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.starts_with("--peers="))
            peers = std::atoi(argument.c_str() + 8);
        else if (argument.starts_with("--rounds="))
            rounds = std::atoi(argument.c_str() + 9);
    }
    if (peers > 0) {
        filesPerRun = peers;
        const int status = comparePeers(std::max(1, rounds));
        std::filesystem::remove_all(home, ignored);
        return status;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(home, ignored);
    return 0;
}
