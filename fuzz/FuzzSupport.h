#pragma once

#include "health/HealthCheck.h"
#include "health/HealthMonitor.h"
#include "platform/Text.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A broken property is a crash, so libFuzzer keeps the input that shows it.
#define ZUZ_FUZZ_CHECK(condition)                                                                  \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition);  \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

namespace zuz {

// The properties are written in the texts the user sees.
inline bool operator==(HealthStatus status, std::string_view text) {
    return statusText(status) == text;
}

} // namespace zuz

namespace zuz::fuzz {

inline std::string_view asText(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

inline bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// What the command runner can hand back: nothing, or at most 1 MiB of valid UTF-8.
inline std::optional<std::string> asToolOutput(std::string_view bytes) {
    if (bytes.size() > 1048576 || !platform::isValidUtf8(bytes))
        return std::nullopt;
    return std::string(bytes);
}

// A monitor whose tool `executable` prints `output`; every other tool fails.
inline HealthMonitor monitorWith(std::string executable, std::optional<std::string> output) {
    return HealthMonitor(
        [executable = std::move(executable), output = std::move(output)](
            const std::string& path,
            const std::vector<std::string>&) -> std::optional<std::string> {
            if (path == executable)
                return output;
            return std::nullopt;
        },
        // The Mac's rows: they are the ones that run tools.
        [] { return 200000.0; }, platform::Profile::macOS);
}

struct RowRule {
    std::string_view name;
    std::vector<std::string_view> statuses;
};

inline const std::array<RowRule, 10>& rowRules() {
    static const std::array<RowRule, 10> rules{{
        {"Startup Disk", {"Low", "Tight", "Healthy", "Unknown"}},
        {"macOS Version", {"Info", "Unknown"}},
        {"Memory Pressure", {"Low", "Tight", "Looks fine", "Info", "Unknown"}},
        {"Top Memory Apps", {"Info", "Unknown"}},
        {"Battery", {"Looks fine", "Review", "Info", "Manual check"}},
        {"Safe Cache Cleanup", {"Worth running", "Looks fine", "Info"}},
        {"Personal Storage", {"Manual check"}},
        {"Time Machine Snapshots", {"Review", "Looks fine", "Unknown"}},
        {"FileVault", {"On", "Review", "Info", "Manual check"}},
        {"Uptime", {"Info"}},
    }};
    return rules;
}

inline bool statusAllowed(size_t row, HealthStatus status) {
    for (std::string_view allowed : rowRules()[row].statuses)
        if (status == allowed)
            return true;
    return false;
}

// Whatever a tool printed, the list has its ten rows in order, each with one of its statuses
// and a detail.
inline void checkRows(const std::vector<HealthCheck>& rows) {
    ZUZ_FUZZ_CHECK(rows.size() == 10);
    for (size_t i = 0; i < rows.size(); ++i) {
        ZUZ_FUZZ_CHECK(rows[i].name == rowRules()[i].name);
        ZUZ_FUZZ_CHECK(statusAllowed(i, rows[i].status));
    }
}

inline void checkRow(const HealthCheck& row, size_t index) {
    ZUZ_FUZZ_CHECK(row.name == rowRules()[index].name);
    ZUZ_FUZZ_CHECK(statusAllowed(index, row.status));
    ZUZ_FUZZ_CHECK(!row.detail.empty());
}

} // namespace zuz::fuzz
