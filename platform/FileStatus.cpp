#include "platform/FileStatus.h"

#include <sys/stat.h>

namespace zuz::platform {
bool FileStatus::isDirectory() const { return S_ISDIR(mode); }
bool FileStatus::isRegularFile() const { return S_ISREG(mode); }
std::optional<FileStatus> statusAt(int, const char*) { return std::nullopt; }
std::optional<FileStatus> statusOfPath(const std::string&) { return std::nullopt; }
std::optional<FileStatus> statusOf(int) { return std::nullopt; }
} // namespace zuz::platform
