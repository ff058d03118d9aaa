#pragma once

#include "engine/HomeChain.h"
#include "engine/ScanRecords.h"
#include "platform/FileStatus.h"

#include <string>
#include <vector>

namespace zuz {

// What a file takes on disk: its allocated 512-byte blocks.
inline uint64_t allocatedBytes(const platform::FileStatus& status) {
    return static_cast<uint64_t>(status.blocks) * 512;
}

// The record of a file both walks keep, from the status they examined it with.
inline CacheCandidate candidateFor(const platform::FileStatus& status,
                                   std::vector<std::string> components, ParentChain parents) {
    CacheCandidate candidate;
    candidate.components = std::move(components);
    candidate.parents = std::move(parents);
    candidate.stamp.identity = identityOf(status);
    candidate.stamp.size = status.size;
    candidate.stamp.modifiedSeconds = status.modified.seconds;
    candidate.stamp.modifiedNanos = status.modified.nanos;
    candidate.stamp.changedSeconds = status.changed.seconds;
    candidate.stamp.changedNanos = status.changed.nanos;
    candidate.bytes = allocatedBytes(status);
    return candidate;
}

} // namespace zuz
