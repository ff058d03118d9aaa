#include "platform/Trash.h"

namespace zuz::platform {
std::error_code moveToTrash(const std::string&) { return std::make_error_code(std::errc::not_supported); }
} // namespace zuz::platform
