#pragma once

#include "engine/CacheTarget.h"
#include "platform/FileStatus.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace zuz {

// Which file, independent of its name.
struct FileIdentity {
    platform::DeviceNumber device = 0;
    uint64_t inode = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// What a file was like when it was scanned.
struct FileStamp {
    FileIdentity identity;
    int64_t size = 0;
    int64_t modifiedSeconds = 0;
    int64_t modifiedNanos = 0;
    int64_t changedSeconds = 0;
    int64_t changedNanos = 0;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// The identities of the directories from home down to one directory: a single record shared by
// every candidate found there, since a scan finds thousands of files in a few directories.
class ParentChain {
public:
    ParentChain() = default;
    // Implicit: a chain is nothing but its identities.
    ParentChain(std::vector<FileIdentity> identities)
        : identities_(std::make_shared<const std::vector<FileIdentity>>(std::move(identities))) {}

    std::span<const FileIdentity> identities() const {
        return identities_ ? std::span<const FileIdentity>(*identities_)
                           : std::span<const FileIdentity>();
    }
    size_t size() const { return identities().size(); }
    bool empty() const { return size() == 0; }
    const FileIdentity& operator[](size_t level) const { return identities()[level]; }
    const FileIdentity* begin() const { return identities().data(); }
    const FileIdentity* end() const { return begin() + size(); }

    friend bool operator==(const ParentChain& a, const ParentChain& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    std::shared_ptr<const std::vector<FileIdentity>> identities_;
};

// One file the scan found eligible.
struct CacheCandidate {
    std::vector<std::string> components; // relative to the target's root; last is the file name
    ParentChain parents;                 // home first, down to the containing directory
    FileStamp stamp;
    uint64_t bytes = 0; // allocated 512-byte blocks times 512
};

struct ScanResult {
    CacheTarget target;
    std::vector<CacheCandidate> candidates;
    bool limited = false;
    bool selected = false;
    // Directory entries the scan listed for this target: its budget at most on one thread; on the
    // pool also what was listed ahead of the cut and never used.
    int64_t listed = 0;
    bool rootFound = false; // the root opened, proved, for this user
    // Files found and only counted, not kept in `candidates` (ScanOptions::totalsOnly).
    int64_t countedFiles = 0;
    uint64_t countedBytes = 0;

    // Every file found, kept or counted.
    int64_t files() const { return static_cast<int64_t>(candidates.size()) + countedFiles; }
    uint64_t bytes() const {
        uint64_t total = countedBytes;
        for (const CacheCandidate& candidate : candidates)
            total += candidate.bytes;
        return total;
    }
};

// Whether a scan's list shows the result: the table's first rows always, any other once its root
// exists for this user.
inline bool isListed(const ScanResult& result) {
    return result.target.isAlwaysListed() || result.rootFound;
}

struct CleanupResult {
    int64_t moved = 0;
    int64_t skipped = 0;
    uint64_t estimatedBytes = 0;
    // Another cleanup into the same Trash was running: nothing was tried.
    bool anotherCleanupRunning = false;
    // A move failed and stopped its target (not a file changed since the scan, or a busy cache).
    bool failed = false;
};

} // namespace zuz
