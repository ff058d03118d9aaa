// `memory_pressure` output: memoryFreePercentage on raw bytes and the "Memory Pressure" row.
#include "FuzzSupport.h"
#include "health/Parsers.h"

using namespace zuz;
using namespace zuz::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes = asText(data, size);
    const std::optional<int64_t> raw = health::memoryFreePercentage(bytes);
    if (raw) {
        // Only ASCII digits are read: never a sign.
        ZUZ_FUZZ_CHECK(*raw >= 0);
        ZUZ_FUZZ_CHECK(bytes.find("System-wide memory free percentage") != std::string_view::npos);
    }

    const std::optional<std::string> output = asToolOutput(bytes);
    const std::vector<HealthCheck> rows =
        monitorWith("/usr/bin/memory_pressure", output).checks(std::nullopt, 0);
    checkRows(rows);
    const HealthCheck& pressure = rows[2];
    if (!output) {
        ZUZ_FUZZ_CHECK(pressure.status == "Unknown");
        return 0;
    }
    const std::optional<int64_t> percentage = health::memoryFreePercentage(*output);
    ZUZ_FUZZ_CHECK(percentage == raw);
    if (!percentage) {
        ZUZ_FUZZ_CHECK(pressure.status == "Info");
        ZUZ_FUZZ_CHECK(pressure.detail == "Memory pressure command completed.");
        return 0;
    }
    const char* expected = *percentage < 10 ? "Low" : *percentage < 20 ? "Tight" : "Looks fine";
    ZUZ_FUZZ_CHECK(pressure.status == expected);
    ZUZ_FUZZ_CHECK(pressure.detail ==
                   "System-wide memory free percentage: " + std::to_string(*percentage) + "%.");
    return 0;
}
