#include "app/CommandLine.h"

#include "CraftedResults.h"
#include "app/Reports.h"
#include "platform/ByteCount.h"
#include "support/HealthRowSupport.h"

#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using zuz::LaunchMode;

struct Case {
    std::vector<std::string_view> arguments; // program path first
    LaunchMode mode;
};

const Case cases[] = {
    {{"zuz-ovizivu"}, LaunchMode::window},
    {{}, LaunchMode::window},
    {{"zuz-ovizivu", "--scan"}, LaunchMode::scanReport},
    {{"zuz-ovizivu", "--health"}, LaunchMode::healthReport},
    {{"zuz-ovizivu", "--scan", "--health"}, LaunchMode::scanReport},
    {{"zuz-ovizivu", "--health", "--scan"}, LaunchMode::scanReport},
    {{"zuz-ovizivu", "--health", "extra"}, LaunchMode::healthReport},
    {{"zuz-ovizivu", "--scan", "--verbose"}, LaunchMode::scanReport},
    {{"zuz-ovizivu", "--verbose", "--scan"}, LaunchMode::scanReport},
    {{"zuz-ovizivu", "--verbose", "--health"}, LaunchMode::healthReport},
    {{"zuz-ovizivu", "--verbose"}, LaunchMode::usageError},
    {{"zuz-ovizivu", "--SCAN"}, LaunchMode::usageError},
    {{"zuz-ovizivu", "--scan="}, LaunchMode::usageError},
    {{"zuz-ovizivu", "--"}, LaunchMode::usageError},
    {{"zuz-ovizivu", "-v", "x", "--later"}, LaunchMode::usageError},
    {{"zuz-ovizivu", "-v"}, LaunchMode::window},
    {{"zuz-ovizivu", "-scan"}, LaunchMode::window},
    {{"zuz-ovizivu", "scan", "health"}, LaunchMode::window},
    {{"zuz-ovizivu", " --scan"}, LaunchMode::window},
    // The program path takes part in the search for the two options, not in the usage check.
    {{"--scan"}, LaunchMode::scanReport},
    {{"--other"}, LaunchMode::window},
    // --help, then --version, before the usage error; the reports before both.
    {{"zuz-ovizivu", "--help"}, LaunchMode::help},
    {{"zuz-ovizivu", "--version"}, LaunchMode::version},
    {{"zuz-ovizivu", "--version", "--help"}, LaunchMode::help},
    {{"zuz-ovizivu", "--bogus", "--help"}, LaunchMode::help},
    {{"zuz-ovizivu", "--version", "--bogus"}, LaunchMode::version},
    {{"zuz-ovizivu", "plain", "--version"}, LaunchMode::version},
    {{"zuz-ovizivu", "--help", "--scan"}, LaunchMode::scanReport},
    {{"zuz-ovizivu", "--version", "--health"}, LaunchMode::healthReport},
    {{"zuz-ovizivu", "--help=all"}, LaunchMode::usageError},
    {{"zuz-ovizivu", "--HELP"}, LaunchMode::usageError},
    {{"zuz-ovizivu", "-h"}, LaunchMode::window},
    {{"zuz-ovizivu", "help"}, LaunchMode::window},
    {{"--help"}, LaunchMode::window},
    {{"--version", "--help"}, LaunchMode::help},
    // --put-back, with --yes at most beside it, after the reports, --help and --version.
    {{"zuz-ovizivu", "--put-back"}, LaunchMode::putBack},
    {{"zuz-ovizivu", "--yes", "--put-back", "plain"}, LaunchMode::putBack},
    {{"zuz-ovizivu", "--put-back", "--verbose"}, LaunchMode::usageError},
    {{"zuz-ovizivu", "--yes"}, LaunchMode::usageError},
    {{"zuz-ovizivu", "--put-back", "--scan"}, LaunchMode::scanReport},
    {{"zuz-ovizivu", "--put-back", "--help"}, LaunchMode::help},
    {{"--put-back"}, LaunchMode::window},
};

TEST(CommandLine, ChoosesOnePathInOrder) {
    for (const Case& c : cases) {
        std::string shown;
        for (std::string_view argument : c.arguments)
            shown += "[" + std::string(argument) + "]";
        EXPECT_EQ(zuz::chooseLaunchMode(c.arguments), c.mode) << shown;
    }
}

TEST(CommandLine, YesCountsAmongTheArgumentsOnly) {
    using Arguments = std::vector<std::string_view>;
    EXPECT_TRUE(zuz::assumesYes(Arguments{"zuz-ovizivu", "--put-back", "--yes"}));
    EXPECT_FALSE(zuz::assumesYes(Arguments{"--yes", "--put-back"}));
    EXPECT_FALSE(zuz::assumesYes(Arguments{"zuz-ovizivu", "--put-back", "yes"}));
}

TEST(CommandLine, UsageLineIsExact) {
    EXPECT_EQ(zuz::usageLine, "Supported options: --scan, --health\n");
    EXPECT_EQ(zuz::usageLine.size(), 36u);
}

// The help names every option and every exit status, one line on what moves, and ends its last
// line; the version line is the program's name and the project's version.
TEST(CommandLine, HelpAndVersionTexts) {
    const std::string help(zuz::helpText);
    for (const char* word : {"--scan", "--health", "--help", "--version", "--put-back", "--yes",
                             "Trash", "Exit status:", " 0 ", " 1 ", " 2 ", " 3 "})
        EXPECT_NE(help.find(word), std::string::npos) << word;
    EXPECT_TRUE(help.starts_with("Usage: zuz-ovizivu ")) << help;
    EXPECT_TRUE(help.ends_with(".\n")) << help;
    for (size_t start = 0, end; (end = help.find('\n', start)) != std::string::npos;
         start = end + 1)
        EXPECT_LE(end - start, 95u) << help.substr(start, end - start);
    EXPECT_EQ(zuz::versionLine(), "zuz-ovizivu " ZUZ_PROJECT_VERSION "\n");
}

// Root, or a set-user-ID start, scans nothing; the note says why every size is zero.
TEST(CommandLine, ScanRefusalNoteSaysWhyTheSizesAreZero) {
    const std::string root = "zuz-ovizivu: caches are not scanned as root, so every size is zero; "
                             "run it as your own user";
    const std::string changed = "zuz-ovizivu: caches are not scanned with a changed user ID, so "
                                "every size is zero; run it as your own user";
    struct Case {
        unsigned real, effective;
        std::string note;
    };
    for (const Case& c : {Case{0, 0, root}, Case{1000, 0, changed}, Case{0, 1000, changed},
                          Case{1000, 1001, changed}, Case{1000, 1000, ""}, Case{1, 1, ""}})
        EXPECT_EQ(zuz::scanRefusalNote(c.real, c.effective), c.note)
            << c.real << " " << c.effective;
}

} // namespace

namespace {

std::vector<std::string> reportLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// A scan cut at its entry budget gives a total that is not all there is: the reports mark it as
// the window does. And every health row is one line, whatever its tool printed.
TEST(Reports, BudgetCutTotalsArePartialAndEveryRowIsOneLine) {
    using zuz::CacheTarget;
    using zuz::test::craftedResult;
    const std::vector<zuz::ScanResult> results = {
        craftedResult(CacheTarget::afterEffects, {12'000'000}, false, true),
        craftedResult(CacheTarget::xcode, {300'000}),
        craftedResult(CacheTarget::pip, {}),
    };
    const zuz::CacheCleaner cleaner("/nonexistent-home");
    const std::string mb = zuz::platform::formatByteCount(12'000'000);

    std::ostringstream scan;
    zuz::printScanReport(scan, results, cleaner);
    const auto scanLines = reportLines(scan.str());
    ASSERT_EQ(scanLines.size(), 3u) << scan.str();
    EXPECT_EQ(scanLines[0], "After Effects Disk Cache: " + mb + " (partial)");
    EXPECT_EQ(scanLines[1].find("(partial)"), std::string::npos);

    const zuz::HealthMonitor monitor(
        [](const std::string& executable, const std::vector<std::string>&) {
            if (executable == "/usr/bin/fdesetup")
                return std::optional<std::string>(
                    "FileVault is On.\nDeferred enablement appears to be active for user 'a'.\n");
            return std::optional<std::string>();
        },
        [] { return 0.0; }, zuz::platform::Profile::macOS);
    std::ostringstream health;
    zuz::printHealthReport(health, results, cleaner, monitor);
    const auto healthLines = reportLines(health.str());
    ASSERT_EQ(healthLines.size(), 10u) << health.str();
    const std::string total = zuz::platform::formatByteCount(12'300'000);
    EXPECT_EQ(healthLines[5], "Safe Cache Cleanup: Looks fine - " + total +
                                  " (partial) in eligible cache files. Space is recovered when "
                                  "the files leave Trash.");
    EXPECT_EQ(healthLines[8], "FileVault: On - FileVault is On.; Deferred enablement appears to be "
                              "active for user 'a'.");
}

} // namespace
