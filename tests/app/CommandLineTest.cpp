#include "app/CommandLine.h"

#include "app/Reports.h"

#include <gtest/gtest.h>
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
};

TEST(CommandLine, ChoosesOnePathInOrder) {
    for (const Case& c : cases) {
        std::string shown;
        for (std::string_view argument : c.arguments)
            shown += "[" + std::string(argument) + "]";
        EXPECT_EQ(zuz::chooseLaunchMode(c.arguments), c.mode) << shown;
    }
}

TEST(CommandLine, UsageLineIsExact) {
    EXPECT_EQ(zuz::usageLine, "Supported options: --scan, --health\n");
    EXPECT_EQ(zuz::usageLine.size(), 36u);
}

// The help names every option and every exit status, one line on what moves, and ends its last
// line; the version line is the program's name and the project's version.
TEST(CommandLine, HelpAndVersionTexts) {
    const std::string help(zuz::helpText);
    for (const char* word : {"--scan", "--health", "--help", "--version", "Trash",
                             "Exit status:", " 0 ", " 1 ", " 2 "})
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
