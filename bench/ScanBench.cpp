// The scanner alone, without process start-up: CacheCleaner::scan over generated homes.
//
//   zuz-bench-scan [--home=PATH]... [benchmark options]
//
// Each PATH is a home made by zuz-bench-tree. Without one, a home of 10,000 entries per target is
// generated in a temporary directory and removed afterwards. Must run as an ordinary user: the
// engine scans nothing for root.
#include "bench/TreeGenerator.h"
#include "engine/CacheCleaner.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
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

// Every candidate must be found when the budget covers the whole tree; a benchmark of a scan that
// misses files would measure the wrong thing.
void checkFound(const std::vector<zuz::ScanResult>& results, const Home& home) {
    for (const zuz::ScanResult& result : results) {
        const auto& expected = home.counts[result.target.value()];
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

void scanAll(benchmark::State& state, const Home& home) {
    const zuz::CacheCleaner cleaner(home.path);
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

void scanOne(benchmark::State& state, const Home& home, zuz::CacheTarget target) {
    const zuz::CacheCleaner cleaner(home.path);
    for (auto _ : state) {
        zuz::ScanResult result = cleaner.scan(target);
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations() * std::min(home.counts[target.value()].entries,
                                                          zuz::CacheCleaner::maximumEntries));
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
        } else {
            rest.push_back(argv[i]);
        }
    }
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
    for (const Home& home : homes) {
        const std::string size = std::to_string(home.counts[0].entries);
        benchmark::RegisterBenchmark(("scan/all/" + size).c_str(), scanAll, home)
            ->Unit(benchmark::kMillisecond);
        for (const zuz::CacheTarget target : zuz::CacheTarget::allCases())
            benchmark::RegisterBenchmark(
                ("scan/" + std::string(target.rawValue()) + "/" + size).c_str(), scanOne, home,
                target)
                ->Unit(benchmark::kMillisecond);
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
