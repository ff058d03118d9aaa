#include "platform/Text.h"

#include "platform/Utf8.h"

#include <algorithm>
#include <cstdint>

namespace zuz::platform {
namespace {

using utf8::decodeAt;
using utf8::invalid;

// The Unicode White_Space property: white space and line breaks.
bool isWhiteSpaceOrNewline(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Lower-cases the characters whose lower case is ASCII; others are kept as they are, which is
// all that comparing with ASCII phrases needs.
void appendFolded(std::string& out, char32_t c, std::string_view original, bool foldLongS) {
    if (c >= 'A' && c <= 'Z')
        out.push_back(static_cast<char>(c - 'A' + 'a'));
    else if (c == 0x212A) // KELVIN SIGN
        out.push_back('k');
    else if (foldLongS && c == 0x017F) // LATIN SMALL LETTER LONG S folds to s
        out.push_back('s');
    else
        out.append(original);
}

std::string folded(std::string_view text, bool foldLongS) {
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        size_t length;
        const char32_t c = decodeAt(text, at, length);
        appendFolded(out, c, text.substr(at, length), foldLongS);
        at += length;
    }
    return out;
}

} // namespace

bool isValidUtf8(std::string_view bytes) {
    for (size_t at = 0; at < bytes.size();) {
        size_t length;
        if (decodeAt(bytes, at, length) == invalid)
            return false;
        at += length;
    }
    return true;
}

std::string_view trimmed(std::string_view text) {
    size_t begin = 0;
    while (begin < text.size()) {
        size_t length;
        const char32_t c = decodeAt(text, begin, length);
        if (c == invalid || !isWhiteSpaceOrNewline(c))
            break;
        begin += length;
    }
    size_t end = text.size();
    while (end > begin) {
        // Step back to the start of the last sequence: at most four bytes.
        size_t start = end - 1;
        while (start > begin && end - start < 4 &&
               (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        size_t length;
        const char32_t c = decodeAt(text, start, length);
        if (c == invalid || start + length != end || !isWhiteSpaceOrNewline(c))
            break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::string oneLine(std::string_view text) {
    std::string line;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = std::min(text.find_first_of("\r\n", start), text.size());
        const std::string_view piece = trimmed(text.substr(start, end - start));
        if (!piece.empty()) {
            if (!line.empty())
                line += "; ";
            line.append(piece);
        }
        start = end + 1;
    }
    return line;
}

std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > start)
            lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string lowercased(std::string_view text) {
    return folded(text, false);
}

bool containsCaseInsensitive(std::string_view text, std::string_view phrase) {
    return folded(text, true).find(folded(phrase, true)) != std::string::npos;
}

std::optional<std::string> percentDecoded(std::string_view text) {
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        if (i + 2 >= text.size())
            return std::nullopt;
        const int high = digit(text[i + 1]);
        const int low = digit(text[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return out;
}

namespace {

bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~' || c == '/';
}

} // namespace

void appendPercentEncoded(std::string& out, std::string_view path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    // Runs of plain characters go in at once: listings append hundreds of thousands of names.
    size_t plain = 0;
    for (size_t i = 0; i < path.size(); ++i) {
        const auto c = static_cast<unsigned char>(path[i]);
        if (isUnreserved(c))
            continue;
        out.append(path.substr(plain, i - plain));
        const char escaped[] = {'%', hex[c >> 4], hex[c & 0x0F]};
        out.append(escaped, sizeof escaped);
        plain = i + 1;
    }
    out.append(path.substr(plain));
}

std::string percentEncoded(std::string_view path) {
    std::string out;
    out.reserve(path.size() + path.size() / 2);
    appendPercentEncoded(out, path);
    return out;
}

} // namespace zuz::platform
