#include "platform/ByteCount.h"

namespace zuz::platform {
// Placeholder until the formatter lands.
std::string formatByteCount(int64_t bytes, ByteCountStyle) { return std::to_string(bytes) + " bytes"; }
std::string formatByteCount(uint64_t bytes, ByteCountStyle style) {
    return formatByteCount(static_cast<int64_t>(bytes > INT64_MAX ? INT64_MAX : bytes), style);
}
} // namespace zuz::platform
