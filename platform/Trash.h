#pragma once

#include <string>
#include <system_error>

namespace zuz::platform {

// Moves one file to the user's Trash. Never copies and never deletes: on failure the file stays
// where it was and the Trash holds no trace of it. Empty error code on success.
std::error_code moveToTrash(const std::string& absolutePath);

} // namespace zuz::platform
