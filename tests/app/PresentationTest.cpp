#include "app/Presentation.h"

#include "CraftedResults.h"
#include "platform/ByteCount.h"
#include "support/HealthRowSupport.h"

#include <gtest/gtest.h>

namespace zuz {
namespace {

std::string bytes(uint64_t count) {
    return platform::formatByteCount(count);
}

ScanResult result(CacheTarget target, std::vector<uint64_t> sizes, bool selected = false,
                  bool limited = false) {
    return test::craftedResult(target, sizes, selected, limited);
}

std::vector<HealthCheck> rows(std::initializer_list<HealthStatus> statuses) {
    std::vector<HealthCheck> checks;
    for (HealthStatus status : statuses)
        checks.push_back({"Check", status, "detail"});
    return checks;
}

TEST(PresentationTest, StatusLineCountsOnlySelectedResultsWithCandidates) {
    const std::vector<ScanResult> results = {
        result(CacheTarget::afterEffects, {1000, 2000}, true),
        result(CacheTarget::xcode, {}, true), // ticked but empty: adds nothing
        result(CacheTarget::pip, {500}),
    };
    EXPECT_EQ(statusLine(results, 7'000'000'000),
              "Found " + bytes(3500) + "; selected " + bytes(3000) +
                  ". Free space: " + bytes(7'000'000'000) + ".");
    // No results: no scan has run, so there is no size to give.
    EXPECT_EQ(statusLine({}, std::nullopt), "Not scanned yet.");
    EXPECT_EQ(statusLine({}, 7'000'000'000),
              "Not scanned yet. Free space: " + bytes(7'000'000'000) + ".");
    EXPECT_EQ(statusLine({result(CacheTarget::pip, {})}, std::nullopt),
              "Found " + bytes(0) + "; selected " + bytes(0) + ".");
}

TEST(PresentationTest, TilesAtTheirThresholds) {
    struct Case {
        std::optional<uint64_t> free;
        TileValue expected;
    };
    for (const Case& c : std::vector<Case>{
             {std::nullopt, {"Unknown", ColorRole::secondaryLabel}},
             {9'999'999'999, {bytes(9'999'999'999), ColorRole::systemOrange}},
             {10'000'000'000, {bytes(10'000'000'000), ColorRole::systemBlue}},
             {24'999'999'999, {bytes(24'999'999'999), ColorRole::systemBlue}},
             {25'000'000'000, {bytes(25'000'000'000), ColorRole::label}},
         })
        EXPECT_EQ(freeSpaceTile(c.free), c.expected) << c.expected.text;

    EXPECT_EQ(recoverableTile(0), (TileValue{bytes(0), ColorRole::label}));
    EXPECT_EQ(recoverableTile(10'000'000'000),
              (TileValue{bytes(10'000'000'000), ColorRole::label}));
    EXPECT_EQ(recoverableTile(10'000'000'001),
              (TileValue{bytes(10'000'000'001), ColorRole::systemBlue}));

    struct Health {
        std::vector<HealthCheck> checks;
        TileValue attention;
        TileValue overall;
    };
    for (const Health& h : std::vector<Health>{
             {{}, {"0", ColorRole::systemGreen}, {"Good", ColorRole::systemGreen}},
             {rows({HealthStatus::manualCheck, HealthStatus::unknown, HealthStatus::info,
                    HealthStatus::looksFine, HealthStatus::on, HealthStatus::healthy}),
              {"0", ColorRole::systemGreen},
              {"Good", ColorRole::systemGreen}},
             {rows({HealthStatus::review, HealthStatus::tight, HealthStatus::worthRunning,
                    HealthStatus::info}),
              {"3", ColorRole::systemOrange},
              {"Review", ColorRole::systemBlue}},
             {rows({HealthStatus::review, HealthStatus::tight, HealthStatus::worthRunning,
                    HealthStatus::low}),
              {"4", ColorRole::systemOrange},
              {"Needs care", ColorRole::systemOrange}},
         }) {
        EXPECT_EQ(attentionTile(h.checks), h.attention) << h.overall.text;
        EXPECT_EQ(overallTile(h.checks), h.overall) << h.overall.text;
    }
}

TEST(PresentationTest, CellTexts) {
    const std::pair<HealthStatus, ColorRole> colors[] = {
        {HealthStatus::healthy, ColorRole::systemGreen},
        {HealthStatus::looksFine, ColorRole::systemGreen},
        {HealthStatus::on, ColorRole::systemGreen},
        {HealthStatus::low, ColorRole::systemOrange},
        {HealthStatus::review, ColorRole::systemOrange},
        {HealthStatus::tight, ColorRole::systemBlue},
        {HealthStatus::worthRunning, ColorRole::systemBlue},
        {HealthStatus::manualCheck, ColorRole::secondaryLabel},
        {HealthStatus::info, ColorRole::secondaryLabel},
        {HealthStatus::unknown, ColorRole::secondaryLabel},
    };
    for (const auto& [status, color] : colors)
        EXPECT_EQ(statusColor(status), color) << statusText(status);

    EXPECT_EQ(sizeText(result(CacheTarget::pip, {})), bytes(0));
    EXPECT_EQ(sizeText(result(CacheTarget::pip, {4096}, false, true)), bytes(4096) + " (partial)");
}

TEST(PresentationTest, ReportLayout) {
    EXPECT_EQ(healthReportText({}, {}, "2026-01-02T03:04:05Z"), "Quorvalent Zuz Ovizivu Report\n"
                                                                "Date: 2026-01-02T03:04:05Z\n"
                                                                "\n"
                                                                "Daily Health\n"
                                                                "- No health checks have run yet.\n"
                                                                "\n"
                                                                "Safe Cleanup\n"
                                                                "- No cleanup scan has run yet.\n");

    // One line per row, and a total cut short at the budget says so, as the window's table does.
    const std::vector<HealthCheck> checks = {
        {"Disk Space", HealthStatus::healthy, "100 GB free"},
        {"FileVault", HealthStatus::on,
         "FileVault is On.\nEncryption in progress: Percent completed = 5\n"},
        {"Restart", HealthStatus::info, ""}};
    const std::vector<ScanResult> results = {result(CacheTarget::afterEffects, {4096}, true),
                                             result(CacheTarget::xcode, {}, true),
                                             result(CacheTarget::pip, {8192}, false, true)};
    EXPECT_EQ(healthReportText(checks, results, "D"),
              "Quorvalent Zuz Ovizivu Report\n"
              "Date: D\n"
              "\n"
              "Daily Health\n"
              "- Disk Space: Healthy - 100 GB free\n"
              "- FileVault: On - FileVault is On.; Encryption in progress: Percent completed = 5\n"
              "- Restart: Info - \n"
              "\n"
              "Safe Cleanup\n"
              "- After Effects Disk Cache: " +
                  bytes(4096) + " selected\n" + "- " +
                  std::string(CacheTarget(CacheTarget::xcode).name()) + ": " + bytes(0) +
                  " selected\n" + "- pip Wheel Cache: " + bytes(8192) + " (partial)\n");
}

TEST(PresentationTest, CleanupTexts) {
    const std::vector<ScanResult> results = {
        result(CacheTarget::afterEffects, {1, 1, 1}, true),
        result(CacheTarget::xcode, {}, true), // nothing to move: left out
        result(CacheTarget::pip, {1, 1, 1, 1, 1}, true),
    };
    const std::vector<ScanResult> selection = cleanupSelection(results);
    ASSERT_EQ(selection.size(), 2u);
    EXPECT_TRUE(selection[0].selected && selection[1].selected);
    const std::string macText =
        "Up to 8 files from After Effects Disk Cache, pip Wheel Cache. Close the affected apps "
        "first. Review Trash in Finder. Disk space is reclaimed only after the files are removed "
        "from Trash.";
    const std::string linuxText =
        "Up to 8 files from After Effects Disk Cache, pip Wheel Cache. Close the affected apps "
        "first. Review Trash in your file manager. Disk space is reclaimed only after the files "
        "are removed from Trash.";
    EXPECT_EQ(cleanupConfirmationText(selection, platform::Profile::macOS), macText);
    EXPECT_EQ(cleanupConfirmationText(selection, platform::Profile::linuxOS), linuxText);
    // Without a profile, the build's own words.
    EXPECT_EQ(cleanupConfirmationText(selection),
              platform::buildProfile() == platform::Profile::macOS ? macText : linuxText);
    EXPECT_TRUE(cleanupSelection({result(CacheTarget::xcode, {}, true)}).empty());

    EXPECT_EQ(cleanupOutcomeText({3, 2, 12288}),
              "Moved 3 file(s) to Trash (" + bytes(12288) + " on disk). Skipped 2.");
}

} // namespace
} // namespace zuz
