// `tmutil listlocalsnapshots /` output: snapshotCount on raw bytes and the snapshot row.
#include "FuzzSupport.h"
#include "health/Parsers.h"

using namespace zuz;
using namespace zuz::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes = asText(data, size);
    int64_t expected = 0;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        if (end == std::string_view::npos)
            end = bytes.size();
        if (bytes.substr(start, end - start).find("com.apple.TimeMachine") !=
            std::string_view::npos)
            ++expected;
        start = end + 1;
    }
    ZUZ_FUZZ_CHECK(health::snapshotCount(bytes) == expected);

    const std::optional<std::string> output = asToolOutput(bytes);
    const HealthCheck row = monitorWith("/usr/bin/tmutil", output).localSnapshotsCheck();
    checkRow(row, 7);
    if (!output) {
        ZUZ_FUZZ_CHECK(row.status == "Unknown");
        return 0;
    }
    ZUZ_FUZZ_CHECK(row.status == (expected >= 9 ? "Review" : "Looks fine"));
    ZUZ_FUZZ_CHECK(row.detail == std::to_string(expected) + " local snapshot" +
                                     (expected == 1 ? "" : "s") + " reported.");
    return 0;
}
