// The pieces of --list and --json: local times, the JSON writer, and a report's partial flags.
#include "app/Listing.h"

#include "CraftedResults.h"
#include "app/CleanCommand.h"
#include "app/JsonReports.h"
#include "app/JsonWriter.h"
#include "platform/ByteCount.h"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace {

// Sets TZ for the life of the object.
class TimeZone {
public:
    explicit TimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ"))
            saved_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~TimeZone() {
        if (saved_)
            ::setenv("TZ", saved_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::optional<std::string> saved_;
};

// The hour-by-hour shortcut gives localtime's own answer, across daylight-saving changes of a
// whole hour and of half an hour, in zones west and east of UTC, and before 1970.
TEST(Listing, LocalTimesMatchTheTimeZoneEverywhere) {
    // POSIX zone rules: no time zone database needed.
    for (const char* zone : {"UTC0", "CET-1CEST,M3.5.0,M10.5.0/3", "EST5EDT,M3.2.0,M11.1.0",
                             "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", "<+0545>-5:45"}) {
        const TimeZone tz(zone);
        zuz::LocalIsoTimes times;
        // Every 7 minutes 13 seconds through 2026, and a stretch before 1970.
        for (int64_t t = 1767225600 - 3600; t < 1798761600; t += 433) {
            std::string text;
            times.append(text, t);
            ASSERT_EQ(text, zuz::localIsoTime(t)) << zone << " " << t;
        }
        for (int64_t t = -90000; t < 90000; t += 1777) {
            std::string text;
            times.append(text, t);
            ASSERT_EQ(text, zuz::localIsoTime(t)) << zone << " " << t;
        }
    }
    const TimeZone utc("UTC0");
    EXPECT_EQ(zuz::localIsoTime(1767225600), "2026-01-01T00:00:00");
}

TEST(Listing, JsonStringsAreEscapedAndValidUtf8) {
    struct Case {
        std::string text, json;
    };
    const Case cases[] = {
        {"plain", "\"plain\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"line\nfeed\ttab\rcr", "\"line\\nfeed\\ttab\\rcr\""},
        {std::string("nul\0x\x1f", 6), "\"nul\\u0000x\\u001f\""},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
         "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
        // Invalid bytes, overlong forms, surrogates and cut sequences each become U+FFFD.
        {"\xff", "\"\\ufffd\""},
        {"a\xc0\xafz", "\"a\\ufffd\\ufffdz\""},
        {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},
        {"\xe2\x82", "\"\\ufffd\\ufffd\""},
        {"\xf4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},
        {"/", "\"/\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zuz::jsonString(c.text), c.json) << c.text;

    zuz::JsonWriter json;
    json.beginObject();
    json.key("a");
    json.beginArray();
    json.endArray();
    json.key("b");
    json.beginArray();
    json.value(uint64_t(18446744073709551615u));
    json.value(int64_t(-1));
    json.value(true);
    json.null();
    json.endArray();
    json.key("c");
    json.beginObject();
    json.endObject();
    json.endObject();
    EXPECT_EQ(json.text(), "{\n  \"a\": [],\n  \"b\": [\n    18446744073709551615,\n    -1,\n"
                           "    true,\n    null\n  ],\n  \"c\": {}\n}\n");
}

// A cache cut at its budget is partial, and so is the total; the health rows come only when
// given.
TEST(Listing, JsonReportCarriesPartialFlagsAndExactBytes) {
    using zuz::CacheTarget;
    using zuz::test::craftedResult;
    const std::vector<zuz::ScanResult> results = {
        craftedResult(CacheTarget::afterEffects, {12'000'001}, false, true),
        craftedResult(CacheTarget::xcode, {300'000, 4096}),
        craftedResult(CacheTarget::pip, {}),
    };
    zuz::JsonReportParts parts;
    parts.report = "scan";
    parts.freeSpace = 5'000'000'000'000u;
    const std::string text = zuz::jsonReport(results, parts);
    EXPECT_NE(text.find("\"files\": 1,\n      \"bytes\": 12000001,\n      \"partial\": true"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\"files\": 2,\n      \"bytes\": 304096,\n      \"partial\": false"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\"total\": {\n    \"bytes\": 12304097,\n    \"partial\": true\n  }"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\"freeSpace\": 5000000000000\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("health"), std::string::npos);
    EXPECT_EQ(text.find("candidates"), std::string::npos);
}

TEST(Listing, CleanQuestionAndAnswers) {
    using zuz::CacheTarget;
    using zuz::test::craftedResult;
    EXPECT_EQ(zuz::cleanQuestion({craftedResult(CacheTarget::pip, {1000, 2000}),
                                  craftedResult(CacheTarget::xcode, {500})}),
              "Move 3 files (" + zuz::platform::formatByteCount(uint64_t(3500)) +
                  ") to the Trash? [y/N] ");
    EXPECT_EQ(zuz::cleanQuestion({craftedResult(CacheTarget::pip, {1000})}),
              "Move 1 file (" + zuz::platform::formatByteCount(uint64_t(1000)) +
                  ") to the Trash? [y/N] ");
    for (const char* yes : {"y", "Y", "yes", " YES ", "y\r"})
        EXPECT_TRUE(zuz::isYes(yes)) << yes;
    for (const char* no : {"", "n", "no", "yy", "ye", "y es", "sure", "1"})
        EXPECT_FALSE(zuz::isYes(no)) << no;
}

} // namespace
