#pragma once

// What the freedesktop.org Trash's moves share (Trash.cpp, TrashBatch.cpp): the names and
// contents of info files and the checks of entries. Linux only.

#include "platform/Trash.h"

#include <string>
#include <string_view>
#include <system_error>

namespace zuz::platform::trashfiles {

inline constexpr std::string_view infoSuffix = ".trashinfo";
// Bounds the search for a free name; each collision costs one failed create.
inline constexpr unsigned maximumSuffix = 100000;

// The text of an info file for `absolutePath`, deleted now.
std::string infoText(std::string_view absolutePath);
// The entry name of the `suffix`th try for `name` (1: the name itself).
std::string trashName(std::string_view name, unsigned suffix);
// Links the unnamed file `fd` as `name` in `dirFd`; no_such_file_or_directory when the system
// offers no way to link it.
std::error_code linkUnnamed(int fd, int dirFd, const std::string& name);

// `name` in `dirFd` is the `expected` entry, its content included when it has one.
bool isEntry(int dirFd, const std::string& name, const ExpectedEntry& expected);
bool isMissing(int dirFd, const std::string& name);
// The info file `infoName` is still the one written for `claim`.
bool isClaimedInfo(int infoFd, const std::string& infoName, const TrashClaim& claim);

} // namespace zuz::platform::trashfiles
