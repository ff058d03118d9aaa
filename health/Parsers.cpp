#include "health/Parsers.h"

#include "platform/Text.h"

#include <limits>

namespace zuz::health {
namespace {

bool isSeparator(char c) {
    return c == ' ' || c == '\t';
}

bool isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

// An optional sign followed by ASCII digits only, within the signed 64-bit range.
std::optional<int64_t> decimalInteger(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    for (char c : text)
        if (!isAsciiDigit(c))
            return std::nullopt;
    // Digits are accumulated as a negative number, whose range reaches INT64_MIN.
    int64_t value = 0;
    constexpr int64_t lowest = std::numeric_limits<int64_t>::min();
    for (char c : text) {
        const int digit = c - '0';
        if (value < (lowest + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        if (value == lowest)
            return std::nullopt;
        value = -value;
    }
    return value;
}

} // namespace

std::string valueAfterTab(std::string_view line) {
    const size_t colon = line.find(':');
    if (colon != std::string_view::npos)
        line.remove_prefix(colon + 1);
    return std::string(platform::trimmed(line));
}

std::optional<int64_t> memoryFreePercentage(std::string_view output) {
    for (std::string_view line : platform::splitLines(output)) {
        if (line.find("System-wide memory free percentage") == std::string_view::npos)
            continue;
        // Only the first such line counts. Any numeric character that is not an ASCII digit (a
        // superscript, a fraction) spoils the number.
        return decimalInteger(platform::numericCharacters(line));
    }
    return std::nullopt;
}

std::string lastPathComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    if (path == "/")
        return "/";
    const size_t slash = path.rfind('/');
    if (slash != std::string_view::npos)
        path.remove_prefix(slash + 1);
    return std::string(path);
}

std::vector<ProcessMemory> parseProcessMemory(std::string_view output) {
    std::vector<ProcessMemory> entries;
    for (std::string_view line : platform::splitLines(output)) {
        size_t start = 0;
        while (start < line.size() && isSeparator(line[start]))
            ++start;
        size_t end = start;
        while (end < line.size() && !isSeparator(line[end]))
            ++end;
        // The command is everything after the one separator that ends the size, so a path with
        // spaces stays whole.
        if (end == start || end + 1 >= line.size())
            continue;
        const std::optional<int64_t> rssKB = decimalInteger(line.substr(start, end - start));
        if (!rssKB || *rssKB < 1 || *rssKB > maximumRssKB)
            continue;
        entries.push_back({lastPathComponent(platform::trimmed(line.substr(end + 1))), *rssKB});
    }
    return entries;
}

std::string flattenedBatteryText(std::string_view output) {
    std::string flat;
    bool first = true;
    for (std::string_view line : platform::splitLines(output)) {
        if (!first)
            flat.push_back(' ');
        first = false;
        flat.append(platform::trimmed(line));
    }
    return flat;
}

int64_t snapshotCount(std::string_view output) {
    int64_t count = 0;
    for (std::string_view line : platform::splitLines(output))
        if (line.find("com.apple.TimeMachine") != std::string_view::npos)
            ++count;
    return count;
}

std::string_view fileVaultStatus(std::string_view trimmedOutput) {
    if (trimmedOutput.starts_with("FileVault is On."))
        return "On";
    if (trimmedOutput.starts_with("FileVault is Off."))
        return "Review";
    return "Info";
}

int64_t uptimeDays(double seconds) {
    // Also catches NaN; values beyond the 64-bit range are held at its top.
    if (!(seconds >= 1))
        return 0;
    constexpr double beyond = 9223372036854775808.0; // 2^63
    const int64_t whole =
        seconds >= beyond ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(seconds);
    return whole / 86400;
}

} // namespace zuz::health
