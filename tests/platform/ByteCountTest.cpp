#include "platform/ByteCount.h"

#include <gtest/gtest.h>

using zuz::platform::ByteCountStyle;
using zuz::platform::formatByteCount;

TEST(ByteCount, FileStyleUsesDecimalUnits) {
    const std::pair<int64_t, const char*> cases[] = {
        {0, "Zero KB"},          {1, "1 byte"},          {999, "999 bytes"},
        {1000, "1 KB"},          {1499, "1 KB"},         {999'999, "1 MB"},
        {1'500'000, "1.5 MB"},   {12'345'678, "12.3 MB"}, {1'230'000'000, "1.23 GB"},
        {25'000'000'000, "25 GB"}, {10'000'000'000, "10 GB"}, {-1, "-1 byte"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(formatByteCount(bytes, ByteCountStyle::file), text) << bytes;
}

TEST(ByteCount, MemoryStyleUses1024) {
    EXPECT_EQ(formatByteCount(int64_t{1024}, ByteCountStyle::memory), "1 KB");
    EXPECT_EQ(formatByteCount(int64_t{1536} * 1024, ByteCountStyle::memory), "1.5 MB");
    EXPECT_EQ(formatByteCount(int64_t{1} << 30, ByteCountStyle::memory), "1 GB");
}

TEST(ByteCount, ExtremesStayReadable) {
    EXPECT_EQ(formatByteCount(UINT64_MAX), formatByteCount(INT64_MAX, ByteCountStyle::file));
    EXPECT_EQ(formatByteCount(INT64_MAX, ByteCountStyle::file), "9.22 EB");
    EXPECT_EQ(formatByteCount(INT64_MIN, ByteCountStyle::file), "-9.22 EB");
}
