#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zuz::platform {

// The system utilities the Tools menu opens. Silent when the desktop has none.
void openActivityMonitor();
void openDiskUtility();

// The first of `names` that is an executable regular file in one of the absolute directories
// of `searchPath` (a PATH value), tried name by name; relative entries are ignored.
std::optional<std::string> findExecutable(std::span<const std::string_view> names,
                                          std::string_view searchPath);

// Starts `executable` (an absolute path) with `arguments` in a session of its own, standard
// streams on /dev/null, and reaps it when it ends so it never lingers as a zombie. False when
// it could not be started.
bool spawnDetached(const std::string& executable, const std::vector<std::string>& arguments);

} // namespace zuz::platform
