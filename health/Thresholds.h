#pragma once

#include <cstddef>
#include <cstdint>

// Every limit a health row or a window tile judges by, in one place.
namespace zuz::thresholds {

// Free space of the home volume: "Low" below the first, "Tight" below the second. The window's
// free-space tile colours by the same two.
inline constexpr uint64_t lowDiskBytes = 10'000'000'000;   // 10 GB
inline constexpr uint64_t tightDiskBytes = 25'000'000'000; // 25 GB

// Eligible cache above this: "Worth running"; the window's cache tile turns blue.
inline constexpr uint64_t worthCleaningBytes = 10'000'000'000; // 10 GB

// Free (Mac) or available (Linux) memory in percent: "Low" below the first, "Tight" below the
// second.
inline constexpr int64_t lowMemoryPercent = 10;
inline constexpr int64_t tightMemoryPercent = 20;

// "Review" at this many local snapshots or more.
inline constexpr int64_t reviewSnapshotCount = 9;

// The "Top Memory Apps" row names this many processes.
inline constexpr size_t topProcessCount = 5;

} // namespace zuz::thresholds
