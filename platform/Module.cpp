#include "platform/Module.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <memory>
#include <unistd.h>

#ifdef __APPLE__
#include <mach-o/dyld.h>
#endif

namespace zuz::platform {
namespace {

std::string_view parentOf(std::string_view path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string_view::npos)
        return {};
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

std::optional<std::string> executablePath() {
#ifdef __APPLE__
    uint32_t size = PATH_MAX;
    std::string path(size, '\0');
    if (::_NSGetExecutablePath(path.data(), &size) != 0) {
        // `size` now holds the length the path needs.
        path.assign(size, '\0');
        if (::_NSGetExecutablePath(path.data(), &size) != 0)
            return std::nullopt;
    }
    // The recorded path may be relative or pass through links: resolve it the way the loader
    // would find the files next to it.
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                               &std::free);
    if (!resolved)
        return std::nullopt;
    return std::string(resolved.get());
#else
    // The kernel's own record of the running file, links already resolved.
    std::string path(PATH_MAX, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    if (length <= 0 || static_cast<size_t>(length) >= path.size())
        return std::nullopt;
    path.resize(static_cast<size_t>(length));
    return path;
#endif
}

} // namespace

std::optional<std::string> executableDirectory() {
    const std::optional<std::string> path = executablePath();
    if (!path || path->empty() || path->front() != '/')
        return std::nullopt;
    return std::string(parentOf(*path));
}

std::optional<std::string> bundleContentsOf(std::string_view executableDirectory) {
    constexpr std::string_view tail = "/Contents/MacOS";
    if (executableDirectory.size() <= tail.size() || !executableDirectory.ends_with(tail))
        return std::nullopt;
    const std::string_view contents = parentOf(executableDirectory);
    if (!parentOf(contents).ends_with(".app"))
        return std::nullopt;
    return std::string(contents);
}

std::optional<std::string> applicationBundleContents() {
#ifdef __APPLE__
    if (const std::optional<std::string> directory = executableDirectory())
        return bundleContentsOf(*directory);
#endif
    return std::nullopt;
}

std::vector<std::string> moduleCandidates(std::string_view executableDirectory,
                                          std::string_view fileName,
                                          std::string_view installedFolder) {
    std::vector<std::string> candidates;
    if (const std::optional<std::string> contents = bundleContentsOf(executableDirectory))
        candidates.push_back(*contents + "/PlugIns/" + std::string(fileName));
    std::string beside(executableDirectory);
    if (beside != "/")
        beside += '/';
    candidates.push_back(beside + std::string(fileName));
    if (!installedFolder.empty()) {
        const std::filesystem::path folder =
            (std::filesystem::path(beside) / installedFolder / fileName).lexically_normal();
        candidates.push_back(folder.string());
    }
    return candidates;
}

ModuleHandle openProgramModule(const std::string& fileName, std::string_view installedFolder) {
    ModuleHandle result;
    if (const std::optional<std::string> directory = executableDirectory()) {
        std::string missing;
        for (const std::string& candidate :
             moduleCandidates(*directory, fileName, installedFolder)) {
            if (::access(candidate.c_str(), F_OK) != 0) {
                missing += (missing.empty() ? "" : ", ") + candidate;
                result.error = "no such file: " + missing;
                continue;
            }
            if ((result.handle = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL)))
                return result;
            result.error = ::dlerror();
            // A module that is there but cannot be loaded is not replaced by another one.
            return result;
        }
    } else {
        result.error = "the program's own location is unknown";
    }
#ifdef __linux__
    // The program's run path, which an installed layout may point elsewhere. The Mac has no
    // such fallback: a bare name there is looked for in the current directory.
    if ((result.handle = ::dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL)))
        result.error.clear();
#endif
    return result;
}

} // namespace zuz::platform
