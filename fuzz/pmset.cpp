// `pmset -g batt` output: flattenedBatteryText on raw bytes and the "Battery" row.
#include "FuzzSupport.h"
#include "health/Parsers.h"

using namespace zuz;
using namespace zuz::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes = asText(data, size);
    const std::string flat = health::flattenedBatteryText(bytes);
    ZUZ_FUZZ_CHECK(flat.find('\n') == std::string::npos);
    ZUZ_FUZZ_CHECK(flat.size() <= bytes.size());

    const std::optional<std::string> output = asToolOutput(bytes);
    const HealthCheck row = monitorWith("/usr/bin/pmset", output).batteryCheck();
    checkRow(row, 4);
    if (!output) {
        ZUZ_FUZZ_CHECK(row.status == "Manual check");
    } else if (row.status == "Looks fine" || row.status == "Review") {
        // The tool's own words, on one line.
        ZUZ_FUZZ_CHECK(row.detail == health::flattenedBatteryText(*output));
    } else {
        ZUZ_FUZZ_CHECK(row.status == "Info" && row.detail == "No internal battery reported.");
    }
    return 0;
}
