#pragma once

#include <cstdint>
#include <string>

namespace zuz::platform {

enum class ByteCountStyle {
    file,   // decimal units: disk and cache sizes
    memory, // 1,024-based units: process memory
};

// Byte-count text in the style Mac users know: "Zero KB", "1 byte", "999 bytes", "1 KB", "1.5 MB",
// "12.3 MB", "1.23 GB", "25 GB".
std::string formatByteCount(int64_t bytes, ByteCountStyle style);

// The unsigned totals of the program, clamped to the signed range first.
std::string formatByteCount(uint64_t bytes, ByteCountStyle style = ByteCountStyle::file);

} // namespace zuz::platform
