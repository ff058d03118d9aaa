#pragma once

#include "engine/ScanRecords.h"
#include "health/CacheTotal.h"
#include "health/HealthCheck.h"
#include "platform/Profile.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zuz {

// The named colours of the window; resolved against the desktop's palette when shown.
enum class ColorRole { label, secondaryLabel, systemGreen, systemOrange, systemBlue };

// What one metric tile shows.
struct TileValue {
    std::string text;
    ColorRole color;
    friend bool operator==(const TileValue&, const TileValue&) = default;
};

uint64_t totalBytes(const std::vector<ScanResult>& results);
uint64_t selectedBytes(const std::vector<ScanResult>& results);

// "Found X; selected Y." ("Not scanned yet." without results) with " Free space: Z." when the
// figure is known.
std::string statusLine(const std::vector<ScanResult>& results,
                       std::optional<uint64_t> availableDiskSpace);

// The rows whose status needs attention (health/HealthStatus.h).
int64_t attentionCount(const std::vector<HealthCheck>& checks);

TileValue freeSpaceTile(std::optional<uint64_t> availableDiskSpace);
TileValue recoverableTile(uint64_t totalRecoverable);
TileValue attentionTile(const std::vector<HealthCheck>& checks);
TileValue overallTile(const std::vector<HealthCheck>& checks);

// Colour of a status cell of the health table.
ColorRole statusColor(HealthStatus status);

// The "size" cell of the cache table.
std::string sizeText(const ScanResult& result);

// The plain-text report; `date` is the ISO 8601 UTC time it was made.
std::string healthReportText(const std::vector<HealthCheck>& checks,
                             const std::vector<ScanResult>& results, std::string_view date);

// The entries that are ticked and have something to move, as copies.
std::vector<ScanResult> cleanupSelection(const std::vector<ScanResult>& results);
// The informative text of the confirmation for `selection`, in the words of `profile`.
std::string cleanupConfirmationText(const std::vector<ScanResult>& selection,
                                    platform::Profile profile = platform::buildProfile());
// The outcome line of a cleanup run.
std::string cleanupOutcomeText(const CleanupResult& outcome);

} // namespace zuz
