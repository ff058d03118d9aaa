#include "platform/Text.h"

namespace zuz::platform {
bool isValidUtf8(std::string_view) { return true; }
std::string_view trimmed(std::string_view text) { return text; }
std::vector<std::string_view> splitLines(std::string_view) { return {}; }
std::string lowercased(std::string_view text) { return std::string(text); }
bool containsCaseInsensitive(std::string_view, std::string_view) { return false; }
std::string numericCharacters(std::string_view) { return {}; }
} // namespace zuz::platform
