// The platform's text helpers take arbitrary bytes: they must never read outside the view and
// must agree with simple reference forms of their rules.
#include "FuzzSupport.h"

#include <fuzzer/FuzzedDataProvider.h>

using namespace zuz;
using namespace zuz::fuzz;

namespace {

// RFC 3629, written out by ranges: an independent check of the decoder.
bool referenceValidUtf8(std::string_view text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    const auto inRange = [&](size_t at, unsigned lo, unsigned hi) {
        return at < n && s[at] >= lo && s[at] <= hi;
    };
    while (i < n) {
        const unsigned c = s[i];
        if (c <= 0x7F) {
            i += 1;
        } else if (c >= 0xC2 && c <= 0xDF && inRange(i + 1, 0x80, 0xBF)) {
            i += 2;
        } else if (c == 0xE0 && inRange(i + 1, 0xA0, 0xBF) && inRange(i + 2, 0x80, 0xBF)) {
            i += 3;
        } else if (((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) &&
                   inRange(i + 1, 0x80, 0xBF) && inRange(i + 2, 0x80, 0xBF)) {
            i += 3;
        } else if (c == 0xED && inRange(i + 1, 0x80, 0x9F) && inRange(i + 2, 0x80, 0xBF)) {
            i += 3;
        } else if (c == 0xF0 && inRange(i + 1, 0x90, 0xBF) && inRange(i + 2, 0x80, 0xBF) &&
                   inRange(i + 3, 0x80, 0xBF)) {
            i += 4;
        } else if (c >= 0xF1 && c <= 0xF3 && inRange(i + 1, 0x80, 0xBF) &&
                   inRange(i + 2, 0x80, 0xBF) && inRange(i + 3, 0x80, 0xBF)) {
            i += 4;
        } else if (c == 0xF4 && inRange(i + 1, 0x80, 0x8F) && inRange(i + 2, 0x80, 0xBF) &&
                   inRange(i + 3, 0x80, 0xBF)) {
            i += 4;
        } else {
            return false;
        }
    }
    return true;
}

bool isAscii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

bool isAsciiSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool within(std::string_view part, std::string_view whole) {
    return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

void checkOne(std::string_view text) {
    const bool valid = platform::isValidUtf8(text);
    ZUZ_FUZZ_CHECK(valid == referenceValidUtf8(text));

    const std::string_view trim = platform::trimmed(text);
    ZUZ_FUZZ_CHECK(trim.empty() || within(trim, text));
    ZUZ_FUZZ_CHECK(platform::trimmed(trim) == trim);
    if (valid && !trim.empty())
        ZUZ_FUZZ_CHECK(platform::isValidUtf8(trim));
    if (isAscii(text)) {
        size_t begin = 0, end = text.size();
        while (begin < end && isAsciiSpace(text[begin]))
            ++begin;
        while (end > begin && isAsciiSpace(text[end - 1]))
            --end;
        ZUZ_FUZZ_CHECK(trim == text.substr(begin, end - begin));
    }

    std::string joined;
    for (std::string_view line : platform::splitLines(text)) {
        ZUZ_FUZZ_CHECK(!line.empty() && within(line, text));
        ZUZ_FUZZ_CHECK(line.find('\n') == std::string_view::npos);
        joined += line;
    }
    std::string withoutBreaks;
    for (char c : text)
        if (c != '\n')
            withoutBreaks.push_back(c);
    ZUZ_FUZZ_CHECK(joined == withoutBreaks);

    // A report line: no line break left, never longer than the text with every break a "; ".
    const std::string line = platform::oneLine(text);
    ZUZ_FUZZ_CHECK(line.find_first_of("\r\n") == std::string::npos);
    ZUZ_FUZZ_CHECK(line.size() <= 2 * text.size());
    if (text.find_first_of("\r\n") == std::string_view::npos)
        ZUZ_FUZZ_CHECK(line == platform::trimmed(text));

    const std::string lower = platform::lowercased(text);
    if (isAscii(text)) {
        ZUZ_FUZZ_CHECK(lower.size() == text.size());
        for (size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            ZUZ_FUZZ_CHECK(lower[i] == (c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
        }
    }
    if (valid) {
        ZUZ_FUZZ_CHECK(platform::isValidUtf8(lower));
        ZUZ_FUZZ_CHECK(platform::containsCaseInsensitive(text, text));
        ZUZ_FUZZ_CHECK(platform::containsCaseInsensitive(text, lower));
    }
    ZUZ_FUZZ_CHECK(platform::containsCaseInsensitive(text, ""));

    const std::string numbers = platform::numericCharacters(text);
    ZUZ_FUZZ_CHECK(platform::isValidUtf8(numbers));
    if (isAscii(text)) {
        std::string digits;
        for (char c : text)
            if (c >= '0' && c <= '9')
                digits.push_back(c);
        ZUZ_FUZZ_CHECK(numbers == digits);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view whole = asText(data, size);
    checkOne(whole);
    // A second pass on a piece cut out of the middle, so views that do not end at the buffer's
    // end are read too.
    FuzzedDataProvider provider(data, size);
    const size_t from = provider.ConsumeIntegralInRange<size_t>(0, size);
    const size_t length = provider.ConsumeIntegralInRange<size_t>(0, size - from);
    checkOne(whole.substr(from, length));
    // Phrase containment both ways round.
    const std::string phrase = provider.ConsumeRandomLengthString(32);
    const std::string haystack = provider.ConsumeRemainingBytesAsString();
    (void)platform::containsCaseInsensitive(haystack, phrase);
    return 0;
}
