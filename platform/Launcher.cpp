#include "platform/Launcher.h"

#include "platform/Process.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace zuz::platform {

namespace {

bool isExecutableFile(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

#ifndef __APPLE__
// Desktop utilities in the order they are looked for.
constexpr std::array<std::string_view, 6> systemMonitors = {
    "gnome-system-monitor", "plasma-systemmonitor", "ksysguard",
    "xfce4-taskmanager",    "mate-system-monitor",  "lxtask",
};
constexpr std::array<std::string_view, 3> diskUtilities = {"gnome-disks", "partitionmanager",
                                                           "kdepartitionmanager"};

std::optional<std::string> firstOf(std::span<const std::string_view> names) {
    const char* path = std::getenv("PATH");
    if (!path)
        return std::nullopt;
    return findExecutable(names, path);
}

void openFirstOf(std::span<const std::string_view> names) {
    if (auto executable = firstOf(names))
        spawnDetached(*executable, {});
}
#endif

} // namespace

std::optional<std::string> findExecutable(std::span<const std::string_view> names,
                                          std::string_view searchPath) {
    for (std::string_view name : names) {
        if (name.empty() || name.find('/') != std::string_view::npos)
            continue;
        size_t start = 0;
        while (start <= searchPath.size()) {
            size_t end = searchPath.find(':', start);
            if (end == std::string_view::npos)
                end = searchPath.size();
            const std::string_view directory = searchPath.substr(start, end - start);
            start = end + 1;
            // An empty or relative entry would mean the current directory: never that.
            if (directory.empty() || directory.front() != '/')
                continue;
            std::string candidate(directory);
            if (candidate.back() != '/')
                candidate += '/';
            candidate += name;
            if (isExecutableFile(candidate))
                return candidate;
        }
    }
    return std::nullopt;
}

bool spawnDetached(const std::string& executable, const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(executable.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return false;
    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return false;
    }
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null",
                                         fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
    // The utility outlives the program: it must not hold a pipe of a tool call running meanwhile.
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (!addCloseOtherDescriptors(&actions, &flags)) {
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        return false;
    }
    // A fresh session and default signal handling: the utility outlives a closed terminal and
    // does not inherit what this process blocks or ignores.
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
#ifdef POSIX_SPAWN_SETSID
    flags |= POSIX_SPAWN_SETSID;
#endif
    posix_spawnattr_setflags(&attributes, flags);

    pid_t pid = -1;
    const int error =
        posix_spawn(&pid, executable.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        return false;

    // Waits only for this child, so no other child's status is taken from its owner.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

#ifdef __APPLE__
void openActivityMonitor() {
    spawnDetached("/usr/bin/open", {"/System/Applications/Utilities/Activity Monitor.app"});
}
void openDiskUtility() {
    spawnDetached("/usr/bin/open", {"/System/Applications/Utilities/Disk Utility.app"});
}
// Both come with the system.
bool systemMonitorInstalled() {
    return true;
}
bool diskUtilityInstalled() {
    return true;
}
#else
void openActivityMonitor() {
    openFirstOf(systemMonitors);
}
void openDiskUtility() {
    openFirstOf(diskUtilities);
}
bool systemMonitorInstalled() {
    return firstOf(systemMonitors).has_value();
}
bool diskUtilityInstalled() {
    return firstOf(diskUtilities).has_value();
}
#endif

} // namespace zuz::platform
