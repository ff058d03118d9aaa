#include "platform/DirectoryReader.h"

namespace zuz::platform {
std::optional<DirectoryReader> DirectoryReader::open(int) { return std::nullopt; }
DirectoryReader::DirectoryReader(UniqueFd fd) : fd_(std::move(fd)) {}
DirectoryReader::Status DirectoryReader::next(std::string_view&) { return Status::end; }
} // namespace zuz::platform
