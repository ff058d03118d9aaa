#include "app/CommandLine.h"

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

} // namespace
