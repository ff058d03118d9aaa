#include "health/Parsers.h"

#include <gtest/gtest.h>
#include <random>

using namespace zuz::health;

TEST(Parsers, ValueAfterTabCutsAtTheFirstColon) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"ProductVersion:\t\t14.5", "14.5"},
        {"a: b: c ", "b: c"},
        {"no colon here \n", "no colon here"},
        {":", ""},
        {"", ""},
        {"Key:\xC2\xA0value\xE3\x80\x80", "value"}, // no-break and ideographic spaces
    };
    for (const auto& [line, value] : cases)
        EXPECT_EQ(valueAfterTab(line), value) << line;
}

TEST(Parsers, ProcessListKeepsEveryQualifyingLineInOrder) {
    const std::vector<ProcessMemory> expected = {{"launchd", 1}, {"Safari", 412608}, {"a b", 7}};
    EXPECT_EQ(parseProcessMemory("    1 /sbin/launchd\n"
                                 "412608 /Applications/Safari.app/Contents/MacOS/Safari\n"
                                 "bogus\n"
                                 "     7  /x/a b \n"),
              expected);
}

TEST(Parsers, LastPathComponent) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"/Applications/Safari.app/Contents/MacOS/Safari", "Safari"},
        {"Safari", "Safari"},
        {"/usr/libexec/dir/", "dir"},
        {"//a//b", "b"},
        {"/", "/"},
        {"///", "/"},
        {"", ""},
    };
    for (const auto& [path, name] : cases)
        EXPECT_EQ(lastPathComponent(path), name) << path;
}

// Whatever a tool writes, no parser crashes or reads outside its input (run under the address
// sanitizer to see the latter).
TEST(Parsers, ArbitraryBytesAreSafe) {
    std::mt19937 random(20240601);
    const std::string pieces[] = {"System-wide memory free percentage: ",
                                  "ProductVersion:",
                                  "InternalBattery",
                                  "com.apple.TimeMachine",
                                  "FileVault is On.",
                                  "99999999999999999999",
                                  "-9223372036854775808",
                                  "+",
                                  " ",
                                  "\t",
                                  "\n",
                                  std::string(1, '\0'),
                                  "\xC2\xB2",
                                  "\xE4\xB8\x89",
                                  "\xF0\x9F",
                                  "\xFF",
                                  "\xED\xA0\x80",
                                  "/",
                                  std::string(70000, 'x')};
    for (int round = 0; round < 3000; ++round) {
        std::string input;
        const int count = static_cast<int>(random() % 12);
        for (int i = 0; i < count; ++i) {
            if (random() % 3 == 0)
                input.push_back(static_cast<char>(random() % 256));
            else
                input += pieces[random() % std::size(pieces)];
        }
        // Exercise every parser on the whole input and on every cut of it.
        for (size_t cut : {input.size(), input.size() / 2, size_t{1}}) {
            const std::string_view text = std::string_view(input).substr(0, cut);
            (void)valueAfterTab(text);
            (void)memoryFreePercentage(text);
            for (const ProcessMemory& entry : parseProcessMemory(text)) {
                EXPECT_GE(entry.rssKB, 1);
                EXPECT_LE(entry.rssKB, maximumRssKB);
            }
            (void)flattenedBatteryText(text);
            EXPECT_GE(snapshotCount(text), 0);
            (void)fileVaultStatus(text);
        }
    }
}
