#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zuz::platform {

// Stand-ins for the platform's string handling. Texts are UTF-8; none of these reads past the
// view or trips on invalid sequences.

bool isValidUtf8(std::string_view bytes);

// Trims the Unicode white-space-and-newlines set at both ends.
std::string_view trimmed(std::string_view text);

// Cuts at every "\n" and drops empty pieces.
std::vector<std::string_view> splitLines(std::string_view text);

// The text on one line: its lines (cut at "\n", "\r\n" or "\r"), trimmed, blank ones dropped,
// joined with "; ". A report shows one line per row this way, as the window's table does.
std::string oneLine(std::string_view text);

// Lower-cases for comparisons with the program's fixed ASCII phrases.
std::string lowercased(std::string_view text);

// Case-insensitive containment for the program's fixed phrases.
bool containsCaseInsensitive(std::string_view text, std::string_view phrase);

// Keeps the characters that have a Unicode numeric value, in order, as UTF-8.
std::string numericCharacters(std::string_view text);

// Each "%XX" (hexadecimal, either case) as the byte it stands for; nothing when a "%" is not
// followed by two hexadecimal digits.
std::optional<std::string> percentDecoded(std::string_view text);
// A path as the freedesktop.org Trash writes it in an info file's "Path=" line: every byte but
// ASCII letters, digits and "-._~/" as "%XX". Byte by byte, so names that are not valid UTF-8
// (or hold a newline, "%" or a space) decode back to exactly the same bytes.
std::string percentEncoded(std::string_view path);
// The same, appended to `out`.
void appendPercentEncoded(std::string& out, std::string_view path);

} // namespace zuz::platform
