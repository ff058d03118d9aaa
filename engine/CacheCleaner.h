#pragma once

#include "engine/ScanRecords.h"
#include "platform/FileStatus.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

namespace zuz {

// How a scan walks each target's tree. The results are the same either way.
struct ScanOptions {
    // Threads per scan: 0 picks them from the hardware (platform::directoryListingThreads);
    // 1 walks depth first on the calling thread alone.
    unsigned workers = 0;
    // Entries examined per target and scan; smaller budgets are for tests.
    int64_t entryBudget = 30000;
};

// Finds old cache files under the home directory and moves selected ones to the Trash. Only
// ever works for an ordinary user: with user ID 0, or real and effective IDs that differ, every
// scan is empty.
class CacheCleaner {
public:
    // The current process list, one command per line, or nothing.
    using Commands = std::function<std::optional<std::string>()>;
    // Moves one file (absolute path) to the Trash; an empty error code on success.
    using MoveToTrash = std::function<std::error_code(const std::string& path)>;
    using Log = std::function<void(const std::string& message)>;

    static constexpr int64_t maximumEntries = 30000;
    static constexpr double minimumAge = 604800; // seconds, 7 days

    // `home` defaults to the user's home directory.
    explicit CacheCleaner(std::string home = {});
    CacheCleaner(std::string home, ScanOptions options);

    const std::string& home() const { return home_; }

    std::vector<ScanResult> scan() const;
    ScanResult scan(CacheTarget target) const;
    std::optional<uint64_t> availableDiskSpace() const;

    CleanupResult clean(const std::vector<ScanResult>& results, const Commands& commands,
                        const MoveToTrash& moveToTrash, const Log& log) const;
    // With the default process list and the Trash of `home`, held open for the whole run.
    CleanupResult clean(const std::vector<ScanResult>& results, const Log& log) const;

    // The process list of the platform: `/bin/ps -axww -o comm=` through the command runner on
    // the Mac, full commands from /proc on Linux (platform/ProcessList.h).
    static std::optional<std::string> defaultCommands();
    // The platform's move to the Trash.
    static std::error_code defaultMoveToTrash(const std::string& path);

private:
    class Walk;
    class ParallelWalk;

    std::vector<ScanResult> scanInParallel(std::span<const CacheTarget> targets) const;

    // Identities of home and of each directory along `components`, proving the chain is real
    // directories owned by the user on the home device; nothing when it is not. The first
    // `rootLength` components are the target's fixed root.
    std::optional<std::vector<FileIdentity>>
    parentIdentities(std::span<const std::string> components, size_t rootLength) const;
    // No-follow status of `path`, or nothing.
    std::optional<platform::FileStatus> metadata(const std::string& path) const;
    // Only an ordinary user whose real and effective IDs agree may scan or clean.
    bool mayScan() const;

    std::string home_;
    uint32_t uid_;
    ScanOptions options_;
};

} // namespace zuz
