#include "platform/Text.h"

#include <gtest/gtest.h>

using zuz::platform::numericCharacters;

TEST(UnicodeNumeric, KeepsEveryCharacterWithANumericValue) {
    struct Case {
        const char* text;
        const char* kept;
    };
    const Case cases[] = {
        {"free: 57%", "57"},
        {"x\xC2\xB2y", "\xC2\xB2"},                               // superscript two
        {"\xC2\xBD and \xE2\x85\xA7", "\xC2\xBD\xE2\x85\xA7"},    // one half, roman numeral eight
        {"\xD9\xA5\xD9\xA7", "\xD9\xA5\xD9\xA7"},                 // Arabic-Indic five, seven
        {"\xE4\xB8\x89\xE5\x8D\x81", "\xE4\xB8\x89\xE5\x8D\x81"}, // Han three, ten
        {"\xE2\x91\xA0", "\xE2\x91\xA0"},                         // circled one
        {"\xF0\x9D\x9F\x8E", "\xF0\x9D\x9F\x8E"},                 // mathematical bold zero
        {"abc -+.,", ""},
        {"\xE4\xB8\x80", "\xE4\xB8\x80"}, // Han one, first of a range
        {"\xE4\xB8\x81", ""},             // the character after it has no value
    };
    for (const Case& c : cases)
        EXPECT_EQ(numericCharacters(c.text), c.kept) << c.text;
}

TEST(UnicodeNumeric, SkipsInvalidBytesWithoutReadingPastTheEnd) {
    EXPECT_EQ(numericCharacters(std::string_view("1\xFF"
                                                 "2\xC2",
                                                 4)),
              "12");
    EXPECT_EQ(numericCharacters(std::string_view("\0"
                                                 "3\xE2\x81",
                                                 4)),
              "3");
    EXPECT_EQ(numericCharacters("\xED\xA0\x80"
                                "4"),
              "4"); // encoded surrogate
    EXPECT_EQ(numericCharacters(""), "");
}
