#pragma once

#include <cstdint>
#include <string>

namespace zuz {

// What the latest scan found eligible over all targets: its bytes, and whether some target
// stopped at its entry budget, so that there is more than the figure says.
struct CacheTotal {
    uint64_t bytes = 0;
    bool partial = false;
};

// "12.3 MB", or "12.3 MB (partial)" for a total cut short; the window's table, its report and
// the command-line reports all say it so.
std::string cacheSizeText(uint64_t bytes, bool partial);

} // namespace zuz
