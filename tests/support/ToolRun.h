#pragma once

// Running a real tool for a test and reading what it left: its exit status and output, the files
// below a root, their ages, and the scan's candidates as relative paths.

#include "engine/CacheCleaner.h"
#include "engine/ScanRecords.h"
#include "platform/Profile.h"
#include "platform/Trash.h"
#include "support/TempHome.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace zuz::test {

namespace fs = std::filesystem;

struct Outcome {
    int status = -1;
    std::string out;
};

// Runs `argv` in `directory` with exactly `environment`; standard output is kept, standard
// error goes to the test's log.
inline Outcome run(const std::vector<std::string>& argv,
                   const std::vector<std::string>& environment, const std::string& directory) {
    std::vector<char*> args, envp;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    for (const std::string& entry : environment)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    Outcome outcome;
    char buffer[4096];
    for (ssize_t n; !failed && (n = ::read(ends[0], buffer, sizeof buffer)) != 0;) {
        if (n > 0)
            outcome.out.append(buffer, static_cast<size_t>(n));
        else if (errno != EINTR)
            break;
    }
    ::close(ends[0]);
    if (!failed && ::waitpid(pid, &outcome.status, 0) != pid)
        outcome.status = -1;
    return outcome;
}

// What a tool needs and no more: the temporary home, the system's programs, a UTF-8 locale and
// `extra`; nothing inherited.
inline std::vector<std::string> toolEnvironment(const std::string& home,
                                                const std::vector<std::string>& extra = {}) {
    std::vector<std::string> environment = {"HOME=" + home, "PATH=/usr/bin:/bin", "LC_ALL=C.UTF-8"};
    environment.insert(environment.end(), extra.begin(), extra.end());
    return environment;
}

// With the Linux profile the tools find their caches where they always put them; with the
// Mac's, they are told to use the Mac's folders.
inline bool linuxProfile() {
    return zuz::platform::buildProfile() == zuz::platform::Profile::linuxOS;
}

inline bool succeeded(const Outcome& outcome) {
    return WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == 0;
}

// The relative paths of the regular files below `root` whose names end in `suffix`.
inline std::set<std::string> filesBelow(const std::string& root, const std::string& suffix) {
    std::set<std::string> found;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error))
        if (it->is_regular_file() && it->path().filename().string().ends_with(suffix))
            found.insert(fs::relative(it->path(), root).string());
    return found;
}

// Everything below `root`, folders included, `days` old.
inline void age(const std::string& root, double days) {
    const double when = zuz::test::secondsAgo(days);
    const timespec times[2] = {{static_cast<time_t>(when), 0}, {static_cast<time_t>(when), 0}};
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error))
        ::utimensat(AT_FDCWD, it->path().c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// The selected targets of `results` into the real Trash of `home`, with a fixed process list:
// other tests run compilers and pythons as this user meanwhile, and the busy rule would rightly
// stop a target for them. The cleaner's messages go to `messages`.
inline CleanupResult cleanIntoTrash(const CacheCleaner& cleaner,
                                    const std::vector<ScanResult>& results, const std::string& home,
                                    std::vector<std::string>& messages) {
    platform::Trash trash(home);
    return cleaner.clean(
        results, [] { return std::optional<std::string>("/sbin/init\n"); },
        CacheCleaner::moveInto(trash), [&](const std::string& m) { messages.push_back(m); });
}

inline std::set<std::string> candidates(const ScanResult& result) {
    std::set<std::string> names;
    for (const zuz::CacheCandidate& candidate : result.candidates) {
        std::string joined;
        for (const std::string& component : candidate.components)
            joined += (joined.empty() ? "" : "/") + component;
        names.insert(joined);
    }
    return names;
}

} // namespace zuz::test
