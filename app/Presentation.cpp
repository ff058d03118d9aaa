#include "app/Presentation.h"

#include "app/Words.h"
#include "health/Thresholds.h"
#include "platform/ByteCount.h"
#include "platform/Text.h"

#include <algorithm>
#include <array>

namespace zuz {

namespace {

std::string bytesText(uint64_t bytes) {
    return platform::formatByteCount(bytes);
}

} // namespace

uint64_t totalBytes(const std::vector<ScanResult>& results) {
    uint64_t total = 0;
    for (const ScanResult& result : results)
        total += result.bytes();
    return total;
}

uint64_t selectedBytes(const std::vector<ScanResult>& results) {
    uint64_t total = 0;
    for (const ScanResult& result : results) {
        if (result.selected)
            total += result.bytes();
    }
    return total;
}

std::string statusLine(const std::vector<ScanResult>& results,
                       std::optional<uint64_t> availableDiskSpace) {
    // No results: no scan has run (or the engine refused this user), so there is no size to
    // give.
    std::string line = results.empty() ? std::string("Not scanned yet.")
                                       : "Found " + bytesText(totalBytes(results)) + "; selected " +
                                             bytesText(selectedBytes(results)) + ".";
    if (availableDiskSpace)
        line += " Free space: " + bytesText(*availableDiskSpace) + ".";
    return line;
}

int64_t attentionCount(const std::vector<HealthCheck>& checks) {
    return std::count_if(checks.begin(), checks.end(),
                         [](const HealthCheck& check) { return needsAttention(check.status); });
}

TileValue freeSpaceTile(std::optional<uint64_t> availableDiskSpace) {
    if (!availableDiskSpace)
        return {"Unknown", ColorRole::secondaryLabel};
    const uint64_t free = *availableDiskSpace;
    ColorRole color = ColorRole::label;
    if (free < thresholds::lowDiskBytes)
        color = ColorRole::systemOrange;
    else if (free < thresholds::tightDiskBytes)
        color = ColorRole::systemBlue;
    return {bytesText(free), color};
}

TileValue recoverableTile(uint64_t totalRecoverable) {
    return {bytesText(totalRecoverable), totalRecoverable > thresholds::worthCleaningBytes
                                             ? ColorRole::systemBlue
                                             : ColorRole::label};
}

TileValue attentionTile(const std::vector<HealthCheck>& checks) {
    const int64_t count = attentionCount(checks);
    return {std::to_string(count), count == 0 ? ColorRole::systemGreen : ColorRole::systemOrange};
}

TileValue overallTile(const std::vector<HealthCheck>& checks) {
    if (attentionCount(checks) == 0)
        return {"Good", ColorRole::systemGreen};
    const bool low = std::any_of(checks.begin(), checks.end(), [](const HealthCheck& check) {
        return check.status == HealthStatus::low;
    });
    if (low)
        return {"Needs care", ColorRole::systemOrange};
    return {"Review", ColorRole::systemBlue};
}

ColorRole statusColor(HealthStatus status) {
    switch (status) {
    case HealthStatus::healthy:
    case HealthStatus::looksFine:
    case HealthStatus::on:
        return ColorRole::systemGreen;
    case HealthStatus::low:
    case HealthStatus::review:
        return ColorRole::systemOrange;
    case HealthStatus::tight:
    case HealthStatus::worthRunning:
        return ColorRole::systemBlue;
    case HealthStatus::info:
    case HealthStatus::manualCheck:
    case HealthStatus::unknown:
        break;
    }
    return ColorRole::secondaryLabel;
}

std::string sizeText(const ScanResult& result) {
    return cacheSizeText(result.bytes(), result.limited);
}

std::string healthReportText(const std::vector<HealthCheck>& checks,
                             const std::vector<ScanResult>& results, std::string_view date) {
    std::string report = "Quorvalent Zuz Ovizivu Report\n";
    report += "Date: ";
    report += date;
    report += "\n\nDaily Health\n";
    if (checks.empty()) {
        report += "- No health checks have run yet.";
    } else {
        for (size_t i = 0; i < checks.size(); ++i) {
            if (i > 0)
                report += '\n';
            report += "- " + checks[i].name + ": " + std::string(statusText(checks[i].status)) +
                      " - " + platform::oneLine(checks[i].detail);
        }
    }
    report += "\n\nSafe Cleanup\n";
    if (results.empty()) {
        report += "- No cleanup scan has run yet.";
    } else {
        for (size_t i = 0; i < results.size(); ++i) {
            if (i > 0)
                report += '\n';
            report += "- ";
            report += results[i].target.name();
            report += ": " + sizeText(results[i]);
            if (results[i].selected)
                report += " selected";
        }
    }
    report += '\n';
    return report;
}

std::vector<ScanResult> cleanupSelection(const std::vector<ScanResult>& results) {
    std::vector<ScanResult> selection;
    for (const ScanResult& result : results) {
        if (result.selected && !result.candidates.empty())
            selection.push_back(result);
    }
    return selection;
}

std::string cleanupConfirmationText(const std::vector<ScanResult>& selection,
                                    platform::Profile profile) {
    size_t files = 0;
    std::string names;
    for (const ScanResult& result : selection) {
        files += result.candidates.size();
        if (!names.empty())
            names += ", ";
        names += result.target.name();
    }
    return "Up to " + std::to_string(files) + " files from " + names +
           ". Close the affected apps first. " + std::string(windowWords(profile).reviewTrash) +
           " Disk space is reclaimed only after the files are removed from Trash.";
}

std::string cleanupOutcomeText(const CleanupResult& outcome) {
    if (outcome.anotherCleanupRunning)
        return "Another cleanup is running; try again when it has finished.";
    return "Moved " + std::to_string(outcome.moved) + " file(s) to Trash (" +
           bytesText(outcome.estimatedBytes) + " on disk). Skipped " +
           std::to_string(outcome.skipped) + ".";
}

} // namespace zuz
