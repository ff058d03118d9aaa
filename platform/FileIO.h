#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace zuz::platform {

// Writes all of `text` to `fd`, going on after short writes and interruptions.
std::error_code writeAll(int fd, std::string_view text);

// Reads `fd` to its end; nothing on a read error or when there is more than `limit` bytes.
std::optional<std::string> readAll(int fd, size_t limit = std::string::npos);

} // namespace zuz::platform
