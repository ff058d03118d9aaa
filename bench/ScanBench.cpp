// The scanner alone, without process start-up: CacheCleaner::scan over generated homes.
//
//   zuz-bench-scan [--home=PATH]... [--workers=N]... [benchmark options]
//   zuz-bench-scan --footprint [--home=PATH]... [--workers=N]...
//
// The second form prints, per home and worker count, the fewest descriptors a scan() of all
// targets can be left with and still give its unlimited results, and the peak resident size of
// a process that makes one such scan.
// N threads per scan: 1 walks depth first on the calling thread, 0 (with 1 the default) sizes
// the pool from the hardware. Each PATH is a home made by zuz-bench-tree. Without one, a home of
// 10,000 entries per target is generated in a temporary directory and removed afterwards. Must run
// as an ordinary user: the engine scans nothing for root.
#include "bench/TreeGenerator.h"
#include "engine/CacheCleaner.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Home {
    std::string path;
    zuz::bench::HomeCounts counts;
};

std::optional<zuz::bench::HomeCounts> readCounts(const std::string& home) {
    std::ifstream in(zuz::bench::countsPath(home));
    std::stringstream text;
    text << in.rdbuf();
    return zuz::bench::parseCounts(text.str());
}

// The target's place in the table, which is the generator's order.
size_t tableIndex(zuz::CacheTarget target) {
    const auto all = zuz::CacheTarget::allCases();
    return static_cast<size_t>(std::find(all.begin(), all.end(), target) - all.begin());
}

// Every candidate must be found when the budget covers the whole tree; a benchmark of a scan that
// misses files would measure the wrong thing.
void checkFound(const std::vector<zuz::ScanResult>& results, const Home& home) {
    for (const zuz::ScanResult& result : results) {
        // A row the generator has no tree for yet.
        if (tableIndex(result.target) >= home.counts.size())
            continue;
        const auto& expected = home.counts[tableIndex(result.target)];
        if (expected.entries > zuz::CacheCleaner::maximumEntries)
            continue;
        const auto found = static_cast<int64_t>(result.candidates.size());
        if (found != expected.candidates || result.bytes() != expected.candidateBytes)
            std::fprintf(stderr,
                         "warning: %s in %s: %lld candidates (%llu bytes) found, %lld (%llu) "
                         "expected\n",
                         std::string(result.target.rawValue()).c_str(), home.path.c_str(),
                         static_cast<long long>(found),
                         static_cast<unsigned long long>(result.bytes()),
                         static_cast<long long>(expected.candidates),
                         static_cast<unsigned long long>(expected.candidateBytes));
    }
}

void scanAll(benchmark::State& state, const Home& home, unsigned workers) {
    const zuz::CacheCleaner cleaner(home.path, zuz::ScanOptions{.workers = workers});
    checkFound(cleaner.scan(), home);
    int64_t candidates = 0;
    for (auto _ : state) {
        const std::vector<zuz::ScanResult> results = cleaner.scan();
        candidates = 0;
        for (const zuz::ScanResult& result : results)
            candidates += static_cast<int64_t>(result.candidates.size());
        benchmark::DoNotOptimize(candidates);
    }
    int64_t entries = 0;
    for (const auto& counts : home.counts)
        entries += std::min(counts.entries, zuz::CacheCleaner::maximumEntries);
    state.SetItemsProcessed(state.iterations() * entries);
    state.counters["candidates"] = static_cast<double>(candidates);
}

void scanOne(benchmark::State& state, const Home& home, zuz::CacheTarget target, unsigned workers) {
    const zuz::CacheCleaner cleaner(home.path, zuz::ScanOptions{.workers = workers});
    for (auto _ : state) {
        zuz::ScanResult result = cleaner.scan(target);
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations() * std::min(home.counts[tableIndex(target)].entries,
                                                          zuz::CacheCleaner::maximumEntries));
}

// The figures a scan must keep small: "HOME LABEL WORKERS VALUE" lines.
//   descriptors  the fewest descriptors the scan can be left with (beyond those already open)
//                and still give the results it gives without a limit
//   peak-KiB     peak resident size of a fresh process that makes one scan() of all targets
//   past-cut     entries listed past the budget's cut, the most of any target in five scans
std::string summary(const std::vector<zuz::ScanResult>& results) {
    std::string text;
    for (const zuz::ScanResult& result : results)
        text += std::to_string(result.candidates.size()) + " " + std::to_string(result.bytes()) +
                (result.limited ? " limited\n" : "\n");
    return text;
}

template <typename Body> std::optional<long> inChild(Body body) {
    int fds[2];
    if (::pipe(fds) != 0)
        return std::nullopt;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        const long value = body();
        const bool ok = ::write(fds[1], &value, sizeof value) == sizeof value;
        ::_exit(ok ? 0 : 1);
    }
    ::close(fds[1]);
    long value = 0;
    const bool got = pid > 0 && ::read(fds[0], &value, sizeof value) == sizeof value;
    ::close(fds[0]);
    int status = 0;
    if (pid > 0)
        ::waitpid(pid, &status, 0);
    if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return value;
}

long openDescriptors() {
    long count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count - 1; // the listing's own
}

// Peak sizes first, each from a fresh child of a parent that has not scanned yet: a child
// inherits its parent's resident pages.
void footprint(const std::vector<Home>& homes, const std::vector<unsigned>& workerCounts) {
    std::vector<std::string> peaks;
    for (const Home& home : homes) {
        for (const unsigned workers : workerCounts) {
            const zuz::CacheCleaner cleaner(home.path, zuz::ScanOptions{.workers = workers});
            const auto peak = inChild([&] {
                const auto results = cleaner.scan();
                rusage usage{};
                ::getrusage(RUSAGE_SELF, &usage);
                return results.empty() ? 0L : usage.ru_maxrss;
            });
            peaks.push_back(home.path + "\tpeak-KiB\t" + std::to_string(workers) + "\t" +
                            std::to_string(peak.value_or(-1)));
        }
    }
    for (const std::string& line : peaks)
        std::printf("%s\n", line.c_str());
    for (const Home& home : homes) {
        for (const unsigned workers : workerCounts) {
            const zuz::CacheCleaner cleaner(home.path, zuz::ScanOptions{.workers = workers});
            const std::string expected = summary(cleaner.scan());
            // Binary search on the descriptor limit, each try in a fresh process.
            long low = 0, high = 1024;
            const long already = openDescriptors();
            while (low + 1 < high) {
                const long middle = (low + high) / 2;
                const auto same = inChild([&] {
                    const rlimit limit{static_cast<rlim_t>(already + middle),
                                       static_cast<rlim_t>(already + middle)};
                    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
                        return 0L;
                    return summary(cleaner.scan()) == expected ? 1L : 0L;
                });
                (same && *same ? high : low) = middle;
            }
            std::printf("%s\tdescriptors\t%u\t%ld\n", home.path.c_str(), workers, high);
            // Entries listed past the cut, the most of any target over a few scans: the pool's
            // depends on timing.
            int64_t pastCut = 0;
            for (int run = 0; run < 5; ++run)
                for (const zuz::ScanResult& result : cleaner.scan())
                    if (result.limited)
                        pastCut =
                            std::max(pastCut, result.listed - zuz::CacheCleaner::maximumEntries);
            std::printf("%s\tpast-cut\t%u\t%lld\n", home.path.c_str(), workers,
                        static_cast<long long>(pastCut));
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    if (::getuid() == 0 || ::geteuid() == 0) {
        std::fprintf(stderr, "%s: run as an ordinary user; the engine scans nothing for root\n",
                     argv[0]);
        return 2;
    }
    std::vector<Home> homes;
    std::vector<char*> rest = {argv[0]};
    // 1 is the depth-first walk on one thread, 0 the pool sized from the hardware.
    std::vector<unsigned> workerCounts;
    bool footprintOnly = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.starts_with("--home=")) {
            const std::string path = argument.substr(7);
            const auto counts = readCounts(path);
            if (!counts) {
                std::fprintf(stderr, "%s: %s was not made by zuz-bench-tree\n", argv[0],
                             path.c_str());
                return 2;
            }
            homes.push_back({path, *counts});
        } else if (argument == "--footprint") {
            footprintOnly = true;
        } else if (argument.starts_with("--workers=")) {
            workerCounts.push_back(static_cast<unsigned>(std::stoul(argument.substr(10))));
        } else {
            rest.push_back(argv[i]);
        }
    }
    if (workerCounts.empty())
        workerCounts = {1, 0};
    std::string temporary;
    if (homes.empty()) {
        char pattern[] = "/tmp/zuz-bench-scan.XXXXXX";
        if (!::mkdtemp(pattern))
            return 1;
        temporary = pattern;
        std::string error;
        const auto counts = zuz::bench::generateHome(temporary + "/home", 10000, 1, error);
        if (!counts) {
            std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
            return 1;
        }
        homes.push_back({temporary + "/home", *counts});
    }
    if (footprintOnly) {
        footprint(homes, workerCounts);
        if (!temporary.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(temporary, ignored);
        }
        return 0;
    }
    for (const Home& home : homes) {
        const std::string size = std::to_string(home.counts[0].entries);
        for (const unsigned workers : workerCounts) {
            // CPU time of every thread of the process, not only the calling one.
            const std::string suffix = size + "/workers:" + std::to_string(workers);
            benchmark::RegisterBenchmark(("scan/all/" + suffix).c_str(), scanAll, home, workers)
                ->Unit(benchmark::kMillisecond)
                ->MeasureProcessCPUTime()
                ->UseRealTime();
            for (const zuz::CacheTarget target : zuz::CacheTarget::allCases().first(
                     std::min(home.counts.size(), zuz::CacheTarget::allCases().size())))
                benchmark::RegisterBenchmark(
                    ("scan/" + std::string(target.rawValue()) + "/" + suffix).c_str(), scanOne,
                    home, target, workers)
                    ->Unit(benchmark::kMillisecond)
                    ->MeasureProcessCPUTime()
                    ->UseRealTime();
        }
    }
    int count = static_cast<int>(rest.size());
    benchmark::Initialize(&count, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!temporary.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(temporary, ignored);
    }
    return 0;
}
