#include "platform/ByteCount.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace zuz::platform {
namespace {

// Digits after the point for KB, MB, GB, TB, PB, EB.
constexpr int decimals[] = {0, 1, 2, 2, 2, 2};
constexpr const char* units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};

std::string withoutTrailingZeros(std::string text) {
    if (text.find('.') == std::string::npos)
        return text;
    while (text.back() == '0')
        text.pop_back();
    if (text.back() == '.')
        text.pop_back();
    return text;
}

} // namespace

std::string formatByteCount(int64_t bytes, ByteCountStyle style) {
    if (bytes == 0)
        return "Zero KB";
    const bool negative = bytes < 0;
    // The magnitude of INT64_MIN does not fit the signed type.
    const uint64_t magnitude =
        negative ? static_cast<uint64_t>(-(bytes + 1)) + 1 : static_cast<uint64_t>(bytes);
    const std::string sign = negative ? "-" : "";
    if (magnitude < 1000)
        return sign + std::to_string(magnitude) + (magnitude == 1 ? " byte" : " bytes");

    const double base = style == ByteCountStyle::file ? 1000.0 : 1024.0;
    double value = static_cast<double>(magnitude) / base;
    size_t unit = 0;
    while (unit + 1 < std::size(units) && value >= base) {
        value /= base;
        ++unit;
    }
    // Rounding can carry into the next unit: 999,999 bytes is "1 MB", not "1000 KB".
    const double scale = std::pow(10.0, decimals[unit]);
    if (std::round(value * scale) / scale >= base && unit + 1 < std::size(units)) {
        value /= base;
        ++unit;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals[unit], value);
    return sign + withoutTrailingZeros(text) + " " + units[unit];
}

std::string formatByteCount(uint64_t bytes, ByteCountStyle style) {
    constexpr uint64_t largest = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    return formatByteCount(static_cast<int64_t>(bytes > largest ? largest : bytes), style);
}

} // namespace zuz::platform
