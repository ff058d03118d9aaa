#pragma once

#include "engine/ScanRecords.h"

#include <cstdint>
#include <vector>

namespace zuz::test {

// A scan result with one candidate per size, for the window's presentation rules.
inline ScanResult craftedResult(CacheTarget target, const std::vector<uint64_t>& sizes,
                                bool selected = false, bool limited = false) {
    ScanResult scan{target, {}, limited, selected};
    for (uint64_t size : sizes) {
        CacheCandidate candidate;
        candidate.components = {"f"};
        candidate.bytes = size;
        scan.candidates.push_back(candidate);
    }
    return scan;
}

} // namespace zuz::test
