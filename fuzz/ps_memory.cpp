// `ps -axww -o rss=,comm=` output: parseProcessMemory on raw bytes and the "Top Memory Apps" row.
#include "FuzzSupport.h"
#include "health/Parsers.h"

using namespace zuz;
using namespace zuz::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes = asText(data, size);
    const std::vector<health::ProcessMemory> entries = health::parseProcessMemory(bytes);
    ZUZ_FUZZ_CHECK(entries.size() <= platform::splitLines(bytes).size());
    for (const health::ProcessMemory& entry : entries) {
        // Within range, so rssKB * 1024 cannot overflow.
        ZUZ_FUZZ_CHECK(entry.rssKB >= 1 && entry.rssKB <= 9007199254740991);
        ZUZ_FUZZ_CHECK(entry.name.find('\n') == std::string::npos);
    }

    const std::optional<std::string> output = asToolOutput(bytes);
    const HealthCheck row = monitorWith("/bin/ps", output).topMemoryConsumersCheck();
    checkRow(row, 3);
    if (!output)
        ZUZ_FUZZ_CHECK(row.status == "Unknown");
    else if (entries.empty())
        ZUZ_FUZZ_CHECK(row.detail == "No process memory data returned.");
    checkRows(monitorWith("/bin/ps", output).checks(std::nullopt, 0));
    return 0;
}
