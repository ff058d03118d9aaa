#include "health/Parsers.h"

#include "platform/Text.h"
#include "platform/Utf8.h"

#include <algorithm>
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

std::string shownProcessName(std::string_view name) {
    std::string shown;
    size_t characters = 0;
    for (size_t at = 0; at < name.size();) {
        size_t length = 1;
        const char32_t c = platform::utf8::decodeAt(name, at, length);
        // The last place left: the ellipsis takes it when more follows.
        if (++characters == longestProcessName && at + length < name.size())
            return shown + "\u2026";
        if (c == platform::utf8::invalid || c < 0x20 || c == 0x7F)
            shown.push_back('?');
        else
            shown.append(name.substr(at, length));
        at += length;
    }
    return shown;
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

bool batteryNeedsService(std::string_view flattened) {
    for (std::string_view phrase :
         {"Service Battery", "(Fair/", "(Poor/", "(Check Battery/", "failure:", "Battery Warning:"})
        if (platform::containsCaseInsensitive(flattened, phrase))
            return true;
    return false;
}

int64_t snapshotCount(std::string_view output) {
    int64_t count = 0;
    for (std::string_view line : platform::splitLines(output))
        if (line.find("com.apple.TimeMachine") != std::string_view::npos)
            ++count;
    return count;
}

HealthStatus fileVaultStatus(std::string_view trimmedOutput) {
    if (trimmedOutput.starts_with("FileVault is On."))
        return HealthStatus::on;
    if (trimmedOutput.starts_with("FileVault is Off."))
        return HealthStatus::review;
    return HealthStatus::info;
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

namespace zuz::health {
namespace {

bool isControl(unsigned char c) {
    return c < 0x20 || c == 0x7F;
}

// The value of an os-release assignment: plain, or in double or single quotes; nothing when a
// quote is left open or a character cannot be shown.
std::optional<std::string> shellValue(std::string_view raw) {
    std::string value;
    for (size_t at = 0; at < raw.size(); ++at) {
        const char c = raw[at];
        if (c == '"' || c == '\'') {
            const size_t close = raw.find(c, at + 1);
            if (c == '\'') {
                if (close == std::string_view::npos)
                    return std::nullopt;
                value.append(raw.substr(at + 1, close - at - 1));
                at = close;
                continue;
            }
            // Double quotes: a backslash keeps the next of \ " $ ` as it is.
            size_t i = at + 1;
            for (; i < raw.size() && raw[i] != '"'; ++i) {
                if (raw[i] == '\\' && i + 1 < raw.size() &&
                    std::string_view("\\\"$`").find(raw[i + 1]) != std::string_view::npos)
                    ++i;
                value.push_back(raw[i]);
            }
            if (i >= raw.size())
                return std::nullopt;
            at = i;
            continue;
        }
        if (c == '\\' && at + 1 < raw.size()) {
            value.push_back(raw[++at]);
            continue;
        }
        value.push_back(c);
    }
    for (char c : value)
        if (isControl(static_cast<unsigned char>(c)))
            return std::nullopt;
    if (!platform::isValidUtf8(value))
        return std::nullopt;
    return value;
}

std::optional<uint64_t> unsignedDecimal(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        const auto digit = static_cast<uint64_t>(c - '0');
        if (!isAsciiDigit(c) || value > (UINT64_MAX - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// "\040" and friends, as mountinfo escapes blanks, tabs, newlines and backslashes.
std::string unescapedMountField(std::string_view field) {
    std::string out;
    for (size_t at = 0; at < field.size(); ++at) {
        if (field[at] == '\\' && field.size() - at >= 4 && field[at + 1] >= '0' &&
            field[at + 1] <= '3' && field[at + 2] >= '0' && field[at + 2] <= '7' &&
            field[at + 3] >= '0' && field[at + 3] <= '7') {
            out.push_back(static_cast<char>((field[at + 1] - '0') * 64 + (field[at + 2] - '0') * 8 +
                                            (field[at + 3] - '0')));
            at += 3;
            continue;
        }
        out.push_back(field[at]);
    }
    return out;
}

std::vector<std::string_view> fieldsOf(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t at = 0;
    while (at < line.size()) {
        const size_t start = line.find_first_not_of(' ', at);
        if (start == std::string_view::npos)
            break;
        const size_t end = std::min(line.find(' ', start), line.size());
        fields.push_back(line.substr(start, end - start));
        at = end;
    }
    return fields;
}

} // namespace

std::optional<std::string> osReleasePrettyName(std::string_view text) {
    std::optional<std::string_view> raw;
    for (std::string_view line : platform::splitLines(text)) {
        line = platform::trimmed(line);
        if (line.starts_with("PRETTY_NAME="))
            raw = line.substr(12);
    }
    if (!raw)
        return std::string("Linux");
    std::optional<std::string> value = shellValue(*raw);
    if (value && value->empty())
        return std::string("Linux");
    return value;
}

std::optional<int64_t> memoryAvailablePercent(std::string_view meminfo) {
    std::optional<uint64_t> total, available;
    for (std::string_view line : platform::splitLines(meminfo)) {
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        const std::string_view key = line.substr(0, colon);
        std::string_view value = platform::trimmed(line.substr(colon + 1));
        if (!value.ends_with(" kB"))
            continue;
        value = platform::trimmed(value.substr(0, value.size() - 3));
        if (key == "MemTotal" && !total)
            total = unsignedDecimal(value);
        else if (key == "MemAvailable" && !available)
            available = unsignedDecimal(value);
    }
    if (!total || !available || *total == 0)
        return std::nullopt;
    const auto percent = static_cast<unsigned __int128>(*available) * 100 / *total;
    return static_cast<int64_t>(std::min<unsigned __int128>(percent, 100));
}

std::optional<std::pair<uint32_t, uint32_t>> deviceNumber(std::string_view text) {
    text = platform::trimmed(text);
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    const auto major = unsignedDecimal(text.substr(0, colon));
    const auto minor = unsignedDecimal(text.substr(colon + 1));
    if (!major || !minor || *major > UINT32_MAX || *minor > UINT32_MAX)
        return std::nullopt;
    return std::pair{static_cast<uint32_t>(*major), static_cast<uint32_t>(*minor)};
}

std::vector<MountEntry> parseMountInfo(std::string_view text) {
    std::vector<MountEntry> entries;
    for (std::string_view line : platform::splitLines(text)) {
        // ID, parent, MAJ:MIN, root, mount point, options, optional fields..., "-", type,
        // source, super options.
        const std::vector<std::string_view> fields = fieldsOf(line);
        size_t dash = 6;
        while (dash < fields.size() && fields[dash] != "-")
            ++dash;
        if (fields.size() < 6 || dash + 2 >= fields.size())
            continue;
        const auto id = unsignedDecimal(fields[0]);
        const auto device = deviceNumber(fields[2]);
        if (!id || !device)
            continue;
        entries.push_back({*id, device->first, device->second, unescapedMountField(fields[4]),
                           std::string(fields[dash + 1]), unescapedMountField(fields[dash + 2])});
    }
    return entries;
}

std::optional<std::string_view> dmCryptType(std::string_view uuid) {
    uuid = platform::trimmed(uuid);
    for (std::string_view type :
         {"LUKS1", "LUKS2", "PLAIN", "BITLK", "TCRYPT", "LOOPAES", "FVAULT2"}) {
        const std::string prefix = "CRYPT-" + std::string(type);
        if (uuid.starts_with(prefix) &&
            (uuid.size() == prefix.size() || uuid[prefix.size()] == '-'))
            return type;
    }
    return std::nullopt;
}

std::optional<std::string> sysfsValue(std::string_view text) {
    text = platform::trimmed(text);
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80 || isControl(static_cast<unsigned char>(c)))
            return std::nullopt;
    return std::string(text);
}

} // namespace zuz::health
