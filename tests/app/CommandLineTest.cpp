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

// The reports, --list, --clean and --put-back with their companions: which path, which flags, which
// caches, and the one-line reason of a usage error.
TEST(CommandLine, ParsesReportsListAndClean) {
    using zuz::CacheTarget;
    using zuz::platform::Profile;
    struct Case {
        std::vector<std::string_view> arguments; // program path first
        Profile profile;
        LaunchMode mode;
        bool json = false;
        bool yes = false;
        std::vector<CacheTarget> caches = {};
        std::string problem = {};
    };
    const auto L = Profile::linuxOS, M = Profile::macOS;
    const std::string jsonAlone = "zuz-ovizivu: --json goes with --scan, --health or --list";
    const std::string yesAlone = "zuz-ovizivu: --yes goes with --clean or --put-back";
    const std::string noCaches = "zuz-ovizivu: --clean needs the caches to clean, e.g. --clean pip";
    const Case cases[] = {
        {{"z", "--scan", "--json"}, L, LaunchMode::scanReport, true},
        {{"z", "--json", "--health"}, L, LaunchMode::healthReport, true},
        {{"z", "--list"}, L, LaunchMode::listReport},
        {{"z", "--list", "--json"}, L, LaunchMode::listReport, true},
        {{"z", "--list", "pip"}, L, LaunchMode::listReport},
        // The reports never move anything: they win over --clean.
        {{"z", "--clean", "pip", "--scan"}, L, LaunchMode::scanReport},
        {{"z", "--clean", "pip", "--yes", "--health"}, L, LaunchMode::healthReport},
        {{"z", "--list", "--clean", "pip"}, L, LaunchMode::listReport},
        {{"z", "--clean", "pip", "--help"}, L, LaunchMode::help},
        {{"z", "--clean", "pip", "--version"}, L, LaunchMode::version},
        {{"z", "--clean", "pip"}, L, LaunchMode::clean, false, false, {CacheTarget::pip}},
        {{"z", "--yes", "--clean", "pip"}, L, LaunchMode::clean, false, true, {CacheTarget::pip}},
        {{"z", "--clean", "--yes", "pip"}, L, LaunchMode::clean, false, true, {CacheTarget::pip}},
        // Names as the reports print them, or short keys; the scan's order, each once.
        {{"z", "--clean", "pip", "clang", "ae", "pip"},
         L,
         LaunchMode::clean,
         false,
         false,
         {CacheTarget::afterEffects, CacheTarget::xcode, CacheTarget::pip}},
        {{"z", "--clean", "Clang Module Cache"},
         L,
         LaunchMode::clean,
         false,
         false,
         {CacheTarget::xcode}},
        {{"z", "--clean", "xcode"}, M, LaunchMode::clean, false, false, {CacheTarget::xcode}},
        {{"z", "--clean", "After Effects Disk Cache"},
         M,
         LaunchMode::clean,
         false,
         false,
         {CacheTarget::afterEffects}},
        {{"z", "--clean", "xcode"},
         L,
         LaunchMode::usageError,
         false,
         false,
         {},
         "zuz-ovizivu: no cache is called \"xcode\"; --scan names them"},
        {{"z", "--clean", "clang"},
         M,
         LaunchMode::usageError,
         false,
         false,
         {},
         "zuz-ovizivu: no cache is called \"clang\"; --scan names them"},
        {{"z", "--clean", "PIP"},
         L,
         LaunchMode::usageError,
         false,
         false,
         {},
         "zuz-ovizivu: no cache is called \"PIP\"; --scan names them"},
        {{"z", "--clean"}, L, LaunchMode::usageError, false, false, {}, noCaches},
        {{"z", "pip", "--clean"}, L, LaunchMode::usageError, false, false, {}, noCaches},
        {{"z", "--clean", "--yes"}, L, LaunchMode::usageError, false, false, {}, noCaches},
        {{"z", "--clean", "pip", "--json"}, L, LaunchMode::usageError, false, false, {}, jsonAlone},
        {{"z", "--list", "--yes"}, L, LaunchMode::usageError, false, false, {}, yesAlone},
        {{"z", "--clean", "pip", "--verbose"}, L, LaunchMode::usageError},
        // --put-back takes --yes and nothing else; the reports, --help and --version win.
        {{"z", "--put-back"}, L, LaunchMode::putBack},
        {{"z", "--yes", "--put-back"}, L, LaunchMode::putBack, false, true},
        {{"z", "--put-back", "--scan"}, L, LaunchMode::scanReport},
        {{"z", "--put-back", "--version"}, L, LaunchMode::version},
        {{"z", "--put-back", "--json"}, L, LaunchMode::usageError, false, false, {}, jsonAlone},
        {{"z", "--put-back", "--clean", "pip"}, L, LaunchMode::usageError},
        {{"z", "--put-back", "yes"}, L, LaunchMode::putBack},
        {{"--yes", "--put-back"}, L, LaunchMode::putBack}, // the program path is no --yes
        {{"z", "--list", "--all"}, L, LaunchMode::usageError},
        {{"z", "--json"}, L, LaunchMode::usageError, false, false, {}, jsonAlone},
        {{"z", "--yes"}, L, LaunchMode::usageError, false, false, {}, yesAlone},
        {{"z", "--yes", "--bogus"}, L, LaunchMode::usageError, false, false, {}, yesAlone},
        // Only --scan and --health are looked for in the program path.
        {{"--list"}, L, LaunchMode::window},
        {{"--clean", "pip"}, L, LaunchMode::window},
        {{"z", "--LIST"}, L, LaunchMode::usageError},
        {{"z", "--clean=pip"}, L, LaunchMode::usageError},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (std::string_view argument : c.arguments)
            shown += "[" + std::string(argument) + "]";
        const zuz::CommandLineChoice choice = zuz::parseCommandLine(c.arguments, c.profile);
        EXPECT_EQ(choice.mode, c.mode) << shown;
        EXPECT_EQ(choice.json, c.json) << shown;
        EXPECT_EQ(choice.yes, c.yes) << shown;
        EXPECT_EQ(choice.caches, c.caches) << shown;
        EXPECT_EQ(choice.problem, c.problem) << shown;
    }
}

TEST(CommandLine, UsageLineIsExact) {
    EXPECT_EQ(zuz::usageLine, "Supported options: --scan, --health\n");
    EXPECT_EQ(zuz::usageLine.size(), 36u);
}

// The help names every option and every exit status, one line on what moves, and ends its last
// line; the version line is the program's name and the project's version.
TEST(CommandLine, HelpAndVersionTexts) {
    const std::string help = zuz::helpText(zuz::platform::Profile::linuxOS);
    EXPECT_NE(zuz::helpText(zuz::platform::Profile::macOS).find("ae, xcode, pip"),
              std::string::npos);
    for (const char* word :
         {"--scan", "--health", "--list", "--json", "--clean", "--put-back", "--yes", "--help",
          "--version", "Trash", "Exit status:", " 0 ", "\n1 ", " 2 ", " 3 ", "ae, clang, pip"})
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
