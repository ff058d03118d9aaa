#include "platform/Process.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string_view>
#include <unistd.h>

#if defined(__APPLE__)
#include <sys/event.h>
#elif defined(__linux__)
#include <sys/syscall.h>
#endif

extern char** environ;

namespace zuz::platform {
namespace {

class SpawnAttributes {
public:
    SpawnAttributes() { ok_ = ::posix_spawnattr_init(&attributes_) == 0; }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    ~SpawnAttributes() {
        if (ok_)
            ::posix_spawnattr_destroy(&attributes_);
    }
    // A tool whose reader is gone should end, not spin on EPIPE, whatever this process uses for
    // itself.
    bool configure(short extraFlags) {
        if (!ok_)
            return false;
        sigset_t none;
        sigset_t defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        const short flags = static_cast<short>(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                               POSIX_SPAWN_SETPGROUP | extraFlags);
        return ::posix_spawnattr_setsigmask(&attributes_, &none) == 0 &&
               ::posix_spawnattr_setsigdefault(&attributes_, &defaults) == 0 &&
               ::posix_spawnattr_setpgroup(&attributes_, 0) == 0 &&
               ::posix_spawnattr_setflags(&attributes_, flags) == 0;
    }
    const posix_spawnattr_t* get() const { return &attributes_; }

private:
    posix_spawnattr_t attributes_;
    bool ok_ = false;
};

class FileActions {
public:
    FileActions() { ok_ = ::posix_spawn_file_actions_init(&actions_) == 0; }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    ~FileActions() {
        if (ok_)
            ::posix_spawn_file_actions_destroy(&actions_);
    }
    // Standard output to `outputFd`, standard error thrown away, standard input inherited.
    bool configure(int outputFd, short* flags) {
        return ok_ && ::posix_spawn_file_actions_adddup2(&actions_, outputFd, STDOUT_FILENO) == 0 &&
               ::posix_spawn_file_actions_addopen(&actions_, STDERR_FILENO, "/dev/null", O_WRONLY,
                                                  0) == 0 &&
               addCloseOtherDescriptors(&actions_, flags);
    }
    const posix_spawn_file_actions_t* get() const { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
    bool ok_ = false;
};

} // namespace

void openClosedStandardDescriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free number: this one, as those below it are open by now.
        const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

std::vector<std::string> toolEnvironment() {
    std::vector<std::string> environment;
    bool locale = false;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        for (std::string_view name : {"LC_ALL=", "LC_CTYPE=", "LANG="})
            locale = locale || (text.starts_with(name) && text.size() > name.size());
        environment.emplace_back(text);
    }
    if (!locale) {
#if defined(__APPLE__)
        environment.emplace_back("LC_ALL=en_US.UTF-8");
#else
        environment.emplace_back("LC_ALL=C.UTF-8");
#endif
    }
    return environment;
}

std::optional<Pipe> openPipe() {
    int ends[2];
#if defined(__linux__)
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return std::nullopt;
    return Pipe{UniqueFd(ends[0]), UniqueFd(ends[1])};
#else
    // No pipe2 on the Mac. A fork on another thread between these calls can still copy the ends;
    // the program's own spawns start with close-on-exec by default, so no tool of ours gets them.
    if (::pipe(ends) != 0)
        return std::nullopt;
    Pipe pipe{UniqueFd(ends[0]), UniqueFd(ends[1])};
    for (const UniqueFd* end : {&pipe.readEnd, &pipe.writeEnd}) {
        if (::fcntl(end->get(), F_SETFD, FD_CLOEXEC) == -1)
            return std::nullopt;
    }
    return pipe;
#endif
}

bool addCloseOtherDescriptors(posix_spawn_file_actions_t* actions, short* flags) {
#if defined(__APPLE__)
    // Close-on-exec for every descriptor the file actions do not name. 0 to 2 are named after
    // the caller's actions have placed them, so what they placed is what the child keeps.
    *flags = static_cast<short>(*flags | POSIX_SPAWN_CLOEXEC_DEFAULT);
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::posix_spawn_file_actions_addinherit_np(actions, fd) != 0)
            return false;
    }
    return true;
#elif defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    (void)flags;
    // Runs after the caller's actions (they run in order), which may read descriptors above 2.
    return ::posix_spawn_file_actions_addclosefrom_np(actions, STDERR_FILENO + 1) == 0;
#else
    // Nothing closes the rest here: close-on-exec on every descriptor of ours keeps them out.
    (void)actions;
    (void)flags;
    return true;
#endif
}

std::optional<pid_t> spawnTool(const std::string& executable,
                               const std::vector<std::string>& arguments, int outputFd) {
    SpawnAttributes attributes;
    FileActions actions;
    short extraFlags = 0;
    if (!actions.configure(outputFd, &extraFlags) || !attributes.configure(extraFlags))
        return std::nullopt;
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(executable.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> environment = toolEnvironment();
    std::vector<char*> envp;
    envp.reserve(environment.size() + 1);
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, executable.c_str(), actions.get(), attributes.get(), argv.data(),
                      envp.data()) != 0)
        return std::nullopt;
    return pid;
}

UniqueFd openProcessHandle(pid_t pid) {
#if defined(__APPLE__)
    UniqueFd queue(::kqueue());
    if (!queue)
        return {};
    struct kevent watch;
    EV_SET(&watch, static_cast<uintptr_t>(pid), EVFILT_PROC, EV_ADD | EV_ONESHOT, NOTE_EXIT, 0,
           nullptr);
    // Fails for a child that has already ended; the caller's next check sees that it has.
    if (::kevent(queue.get(), &watch, 1, nullptr, 0, nullptr) != 0)
        return {};
    return queue;
#elif defined(__linux__) && defined(SYS_pidfd_open)
    return UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
#else
    (void)pid;
    return UniqueFd();
#endif
}

void waitForProcessEnd(const UniqueFd& handle, int limitMs) {
    if (limitMs <= 0)
        return;
    if (handle) {
        struct pollfd watched = {handle.get(), POLLIN, 0};
        ::poll(&watched, 1, limitMs);
        return;
    }
    ::usleep(static_cast<useconds_t>(std::min(limitMs, 2) * 1000));
}

} // namespace zuz::platform
