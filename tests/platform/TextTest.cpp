#include "platform/Text.h"

#include <gtest/gtest.h>

using namespace zuz::platform;

TEST(Text, Utf8Validation) {
    EXPECT_TRUE(isValidUtf8(""));
    EXPECT_TRUE(isValidUtf8("caf\xC3\xA9 \xF0\x9F\x98\x80"));
    const char* invalid[] = {"\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF", "a\x80"};
    for (const char* bytes : invalid)
        EXPECT_FALSE(isValidUtf8(bytes)) << bytes;
}

TEST(Text, TrimsUnicodeWhiteSpaceOnly) {
    EXPECT_EQ(trimmed(" \t\n x y \r\n"), "x y");
    EXPECT_EQ(trimmed("\xC2\xA0" "a" "\xE2\x80\xA8"), "a"); // no-break space, line separator
    EXPECT_EQ(trimmed("\xE3\x80\x80"), "");                 // ideographic space
    EXPECT_EQ(trimmed("\xFF a \xFF"), "\xFF a \xFF");       // invalid bytes are not white space
    EXPECT_EQ(trimmed(""), "");
}

TEST(Text, SplitsAtLineFeedsAndDropsEmptyLines) {
    const std::vector<std::string_view> expected{"a", "b\r", " "};
    EXPECT_EQ(splitLines("\n\na\nb\r\n \n"), expected);
    EXPECT_TRUE(splitLines("").empty());
    EXPECT_TRUE(splitLines("\n\n").empty());
    EXPECT_EQ(splitLines(std::string_view("x\0y", 3)).front().size(), 3u);
}

TEST(Text, OneLineJoinsTrimmedLinesWithSemicolons) {
    const std::pair<std::string, std::string> cases[] = {
        {"FileVault is On.", "FileVault is On."},
        {"FileVault is On.\nDeferred enablement appears to be active for user 'a'.\n",
         "FileVault is On.; Deferred enablement appears to be active for user 'a'."},
        {"a\r\nb\rc", "a; b; c"},
        {"\n\n  a  \n\t\n b\n", "a; b"},
        {"", ""},
        {"\n", ""},
    };
    for (const auto& [text, line] : cases)
        EXPECT_EQ(zuz::platform::oneLine(text), line) << text;
}

TEST(Text, CaseFolding) {
    EXPECT_EQ(lowercased("After EFFECTS"), "after effects");
    EXPECT_EQ(lowercased("DYNAMICLIN\xE2\x84\xAA"), "dynamiclink"); // KELVIN SIGN
    EXPECT_EQ(lowercased("\xFF\xC3\x89"), "\xFF\xC3\x89");
    EXPECT_TRUE(containsCaseInsensitive("Now drawing from 'AC Power'\n -INTERNALBATTERY-0", "InternalBattery"));
    EXPECT_TRUE(containsCaseInsensitive("\xC5\xBF" "ervice battery", "Service Battery")); // long s
    EXPECT_FALSE(containsCaseInsensitive("Internal Battery", "InternalBattery"));
}

TEST(Text, PercentEncodingKeepsPlainRunsAndEscapesTheRest) {
    const struct {
        std::string_view raw, encoded;
    } cases[] = {
        {"", ""},
        {"/home/u/.cache/pip/wheels/ab/x-1.0.whl", "/home/u/.cache/pip/wheels/ab/x-1.0.whl"},
        {"a b", "a%20b"},
        {" lead and trail ", "%20lead%20and%20trail%20"},
        {"100%", "100%25"},
        {"\xc3\xa4\n", "%C3%A4%0A"},
        {"~_.-/", "~_.-/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zuz::platform::percentEncoded(c.raw), c.encoded) << c.raw;
        EXPECT_EQ(zuz::platform::percentDecoded(c.encoded), std::string(c.raw)) << c.encoded;
        std::string appended = "x";
        zuz::platform::appendPercentEncoded(appended, c.raw);
        EXPECT_EQ(appended, "x" + std::string(c.encoded));
    }
}
