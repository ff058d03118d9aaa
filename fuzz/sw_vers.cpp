// `sw_vers` output: valueAfterTab on every line and on raw bytes, and the "macOS Version" row.
#include "FuzzSupport.h"
#include "health/Parsers.h"

using namespace zuz;
using namespace zuz::fuzz;

namespace {

void checkValueAfterTab(std::string_view line) {
    const std::string value = health::valueAfterTab(line);
    const size_t colon = line.find(':');
    const std::string_view rest = colon == std::string_view::npos ? line : line.substr(colon + 1);
    ZUZ_FUZZ_CHECK(value == platform::trimmed(rest));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes = asText(data, size);
    checkValueAfterTab(bytes);
    for (std::string_view line : platform::splitLines(bytes))
        checkValueAfterTab(line);

    const std::optional<std::string> output = asToolOutput(bytes);
    const std::vector<HealthCheck> rows =
        monitorWith("/usr/bin/sw_vers", output).checks(std::nullopt, 0);
    checkRows(rows);
    const HealthCheck& version = rows[1];
    ZUZ_FUZZ_CHECK(!version.detail.empty());
    ZUZ_FUZZ_CHECK(version.status == (output ? "Info" : "Unknown"));
    if (output && version.detail != "Version unavailable.") {
        // The detail is made of the two values, so it never holds a line break of the output.
        ZUZ_FUZZ_CHECK(version.detail.find('\n') == std::string::npos);
    }
    return 0;
}
