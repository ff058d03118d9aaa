#pragma once

#include "health/HealthStatus.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zuz::health {

// Plain functions of tool output. Each takes arbitrary bytes: empty text, NUL bytes, invalid
// UTF-8 and lines of any length are all safe.

// Despite the name, everything after the first ":" (or the whole line without one), trimmed.
std::string valueAfterTab(std::string_view line);

// The free percentage on the first `memory_pressure` line naming it, when that line's numeric
// characters are plain ASCII digits that fit 64 bits.
std::optional<int64_t> memoryFreePercentage(std::string_view output);

struct ProcessMemory {
    std::string name;
    int64_t rssKB = 0;
    friend bool operator==(const ProcessMemory&, const ProcessMemory&) = default;
};
// Largest resident size accepted: times 1,024 it still fits a signed 64-bit count.
inline constexpr int64_t maximumRssKB = 9007199254740991;
// Entries of `ps -axww -o rss=,comm=` output, in list order; malformed lines are skipped.
std::vector<ProcessMemory> parseProcessMemory(std::string_view output);
// The last component of a command path: "/Applications/Safari.app/Contents/MacOS/Safari" gives
// "Safari".
std::string lastPathComponent(std::string_view path);

// Longest process name the Linux row shows, in characters.
inline constexpr size_t longestProcessName = 32;
// A Linux process name as the row shows it, on one line: control characters and bytes that are
// not UTF-8 become "?", and a name longer than `longestProcessName` characters keeps its first
// 31 and ends in "…".
std::string shownProcessName(std::string_view name);

// `pmset -g batt` output flattened to one line: lines trimmed and joined with single spaces.
std::string flattenedBatteryText(std::string_view output);

// Whether flattened `pmset -g batt` text says the battery needs service, compared without regard
// to case: System Information's "Service Battery", or one of pmset's own forms, a health other
// than Good as " (Fair/...)", " (Poor/...)" or " (Check Battery/...)", a "failure:" line and a
// "Battery Warning:" line.
bool batteryNeedsService(std::string_view flattened);

// Lines of `tmutil listlocalsnapshots /` output naming a snapshot.
int64_t snapshotCount(std::string_view output);

// On, Review or Info for trimmed `fdesetup status` output.
HealthStatus fileVaultStatus(std::string_view trimmedOutput);

// Whole days in an uptime of `seconds`, never below zero.
int64_t uptimeDays(double seconds);

} // namespace zuz::health

namespace zuz::health {

// Linux sources, read from files.

// PRETTY_NAME of an os-release file, unquoted as a shell would ("Linux" when the file names
// none); nothing when its value is malformed (an open quote, control characters, bytes that are
// not UTF-8).
std::optional<std::string> osReleasePrettyName(std::string_view text);

// MemAvailable times 100 divided by MemTotal of /proc/meminfo, in whole percent; nothing when
// either is missing or unreadable, or the total is 0.
std::optional<int64_t> memoryAvailablePercent(std::string_view meminfo);

// One line of /proc/self/mountinfo.
struct MountEntry {
    uint64_t id = 0;
    uint32_t major = 0;
    uint32_t minor = 0;
    std::string mountPoint; // unescaped
    std::string fileSystem;
    std::string source; // unescaped
};
// The well-formed lines, in order; others are skipped.
std::vector<MountEntry> parseMountInfo(std::string_view text);

// "MAJ:MIN" as /sys and mountinfo write device numbers.
std::optional<std::pair<uint32_t, uint32_t>> deviceNumber(std::string_view text);

// The dm-crypt type named by a device-mapper UUID ("LUKS2" for "CRYPT-LUKS2-..."), nothing for
// other targets (CRYPT-VERITY and CRYPT-INTEGRITY protect data but do not hide it).
std::optional<std::string_view> dmCryptType(std::string_view uuid);

// The text of a one-value sysfs file: trimmed, or nothing when it holds anything but printable
// ASCII.
std::optional<std::string> sysfsValue(std::string_view text);

} // namespace zuz::health
