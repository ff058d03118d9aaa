#include "health/CacheTotal.h"

#include "platform/ByteCount.h"

namespace zuz {

std::string cacheSizeText(uint64_t bytes, bool partial) {
    std::string text = platform::formatByteCount(bytes);
    if (partial)
        text += " (partial)";
    return text;
}

} // namespace zuz
