#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zuz::platform {

// The directory of the running program's executable, symbolic links resolved; nothing when the
// system cannot tell.
std::optional<std::string> executableDirectory();

// The Contents directory of the application bundle whose Contents/MacOS is
// `executableDirectory` (an absolute path), or nothing when it is no such directory.
std::optional<std::string> bundleContentsOf(std::string_view executableDirectory);

// The Contents directory of the application bundle the program runs from: only on the Mac, and
// only when the program runs from inside a bundle.
std::optional<std::string> applicationBundleContents();

// Where a module `fileName` shipped with the program whose executable lies in
// `executableDirectory` is looked for, in order: inside an application bundle its
// Contents/PlugIns, then the executable's own directory, then `installedFolder` (relative to
// the executable's directory: the installed layout's lib/zuz-ovizivu) when given.
std::vector<std::string> moduleCandidates(std::string_view executableDirectory,
                                          std::string_view fileName,
                                          std::string_view installedFolder = {});

// An opened module, or the loader's reason why it could not be opened.
struct ModuleHandle {
    void* handle = nullptr;
    std::string error;
};

// Opens the module `fileName` that ships with the program, from moduleCandidates() of the
// program's own location: never from the current directory. When it is in none of them, the
// error names every place looked at. The module stays loaded until the process ends.
ModuleHandle openProgramModule(const std::string& fileName, std::string_view installedFolder = {});

} // namespace zuz::platform
