// `fdesetup status` output and the "FileVault" row.
#include "FuzzSupport.h"

using namespace zuz;
using namespace zuz::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::optional<std::string> output = asToolOutput(asText(data, size));
    const HealthCheck row = monitorWith("/usr/bin/fdesetup", output).diskEncryptionCheck();
    checkRow(row, 8);
    if (!output) {
        ZUZ_FUZZ_CHECK(row.status == "Manual check");
        return 0;
    }
    const std::string_view text = platform::trimmed(*output);
    const char* expected = startsWith(text, "FileVault is On.")    ? "On"
                           : startsWith(text, "FileVault is Off.") ? "Review"
                                                                   : "Info";
    ZUZ_FUZZ_CHECK(row.status == expected);
    ZUZ_FUZZ_CHECK(row.detail == (text.empty() ? std::string_view("No status output.") : text));
    checkRows(monitorWith("/usr/bin/fdesetup", output).checks(std::nullopt, 0));
    return 0;
}
