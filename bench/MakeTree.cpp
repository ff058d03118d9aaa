// zuz-bench-tree HOME ENTRIES [SEED]: builds the three cache trees under HOME with ENTRIES entries
// per target and prints what they hold.
#include "bench/TreeGenerator.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: %s HOME ENTRIES_PER_TARGET [SEED]\n", argv[0]);
        return 2;
    }
    const long long entries = std::atoll(argv[2]);
    const unsigned long long seed = argc == 4 ? std::strtoull(argv[3], nullptr, 10) : 1;
    std::string error;
    const auto counts = zuz::bench::generateHome(argv[1], entries, seed, error);
    if (!counts) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
        return 1;
    }
    std::fputs("# target entries directories files candidates candidateBytes decoys\n", stdout);
    std::fputs(zuz::bench::formatCounts(*counts).c_str(), stdout);
    return 0;
}
