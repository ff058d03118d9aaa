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

// Whether the Tools menu's utilities are there to open (looked for on $PATH, where the desktop
// has no fixed place for them), and the package that brings the usual one.
bool systemMonitorInstalled();
bool diskUtilityInstalled();
inline constexpr std::string_view systemMonitorPackage = "gnome-system-monitor";
inline constexpr std::string_view diskUtilityPackage = "gnome-disk-utility";

// The first of `names` that is an executable regular file in one of the absolute directories
// of `searchPath` (a PATH value), tried name by name; relative entries are ignored.
std::optional<std::string> findExecutable(std::span<const std::string_view> names,
                                          std::string_view searchPath);

// Starts `executable` (an absolute path) with `arguments` in a session of its own, standard
// streams on /dev/null, and reaps it when it ends so it never lingers as a zombie. False when
// it could not be started.
bool spawnDetached(const std::string& executable, const std::vector<std::string>& arguments);

} // namespace zuz::platform
