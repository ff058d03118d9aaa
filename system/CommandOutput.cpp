#include "system/CommandOutput.h"

#include "platform/Process.h"
#include "platform/Text.h"
#include "platform/UniqueFd.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace zuz::CommandOutput {
namespace {

using platform::UniqueFd;
using Clock = std::chrono::steady_clock; // monotonic: changes of the system time do not matter
using std::chrono::milliseconds;

constexpr auto timeLimit = std::chrono::seconds(4);
constexpr size_t readBufferSize = 8192;
constexpr size_t outputLimit = 1048576; // exactly this much is still accepted
constexpr auto pause = milliseconds(10);
// How long a child asked to end may take before it is killed.
constexpr auto terminationGrace = milliseconds(100);

int pollTimeout(milliseconds limit) {
    return static_cast<int>(std::max<milliseconds::rep>(limit.count(), 0));
}

// The time left until `deadline`, rounded up so that a wait never ends just short of it.
milliseconds remainingUntil(Clock::time_point deadline) {
    const auto left = deadline - Clock::now();
    return left <= Clock::duration::zero() ? milliseconds(0)
                                           : std::chrono::ceil<milliseconds>(left);
}

// Owns a started child until it has been reaped. Whatever way the caller leaves, the child is
// asked to end, killed after a short grace and waited for, so no tool outlives a call, running
// or as a zombie.
class Child {
public:
    explicit Child(pid_t pid) : pid_(pid), pidfd_(platform::openProcessHandle(pid)) {}
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    Child(Child&& other) noexcept
        : pid_(std::exchange(other.pid_, -1)), pidfd_(std::move(other.pidfd_)) {}
    Child& operator=(Child&&) = delete;
    ~Child() { stop(); }

    enum class State { running, succeeded, failed };

    // Reaps the child if it has ended. Once reaped its pid is never used again: it may already
    // belong to another process.
    State poll() {
        if (pid_ < 0)
            return State::failed;
        int status = 0;
        pid_t got;
        do {
            got = ::waitpid(pid_, &status, WNOHANG);
        } while (got < 0 && errno == EINTR);
        if (got == 0)
            return State::running;
        pid_ = -1;
        pidfd_.reset();
        // got < 0: someone else reaped it, so its status is unknown.
        return got > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? State::succeeded
                                                                        : State::failed;
    }

    // Whether the child has ended, leaving it unreaped.
    bool hasExited() const {
        siginfo_t info{};
        return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
               info.si_pid != 0;
    }

    // Waits at most `limit` for the child to end, returning as soon as it has.
    void waitForExit(milliseconds limit) const {
        if (pid_ < 0 || limit <= milliseconds(0))
            return;
        if (pidfd_) {
            struct pollfd watched = {pidfd_.get(), POLLIN, 0};
            ::poll(&watched, 1, pollTimeout(limit));
        } else {
            // Without a pidfd there is nothing to wait on; short naps keep the wait close to
            // the child's end.
            ::usleep(static_cast<useconds_t>(std::min<milliseconds::rep>(limit.count(), 2) * 1000));
        }
    }

    // The tool leads its own process group, and until the tool is reaped that group's id
    // cannot be reused: signalling the group reaches the tool and whatever it started that is
    // still around (a background child holding the output open, say), and nothing else.
    void stop() {
        if (pid_ < 0)
            return;
        ::kill(-pid_, SIGTERM);
        const auto graceEnd = Clock::now() + terminationGrace;
        while (!hasExited()) {
            const auto left = remainingUntil(graceEnd);
            if (left <= milliseconds(0))
                break;
            waitForExit(left);
        }
        ::kill(-pid_, SIGKILL);
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        pidfd_.reset();
    }

private:
    pid_t pid_;
    UniqueFd pidfd_;
};

class SpawnAttributes {
public:
    SpawnAttributes() { ok_ = ::posix_spawnattr_init(&attributes_) == 0; }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    ~SpawnAttributes() {
        if (ok_)
            ::posix_spawnattr_destroy(&attributes_);
    }
    // The child starts with no blocked signal and SIGPIPE at its default, whatever this process
    // uses for itself: a tool whose reader is gone should end, not spin on EPIPE. It leads a
    // process group of its own, so that everything it starts can be stopped with it.
    bool configure() {
        if (!ok_)
            return false;
        sigset_t none;
        sigset_t defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        return ::posix_spawnattr_setsigmask(&attributes_, &none) == 0 &&
               ::posix_spawnattr_setsigdefault(&attributes_, &defaults) == 0 &&
               ::posix_spawnattr_setpgroup(&attributes_, 0) == 0 &&
               ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK |
                                                            POSIX_SPAWN_SETSIGDEF |
                                                            POSIX_SPAWN_SETPGROUP) == 0;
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
    // Standard output to the pipe, standard error thrown away, standard input inherited, and no
    // other descriptor of this process: a tool holding one of ours could keep another call's pipe
    // open.
    bool configure(int outputFd) {
        if (!ok_)
            return false;
        if (::posix_spawn_file_actions_adddup2(&actions_, outputFd, STDOUT_FILENO) != 0 ||
            ::posix_spawn_file_actions_addopen(&actions_, STDERR_FILENO, "/dev/null", O_WRONLY,
                                               0) != 0)
            return false;
        return platform::addCloseOtherDescriptors(&actions_);
    }
    const posix_spawn_file_actions_t* get() const { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
    bool ok_ = false;
};

std::optional<Child> launch(const std::string& executable,
                            const std::vector<std::string>& arguments, UniqueFd writeEnd) {
    SpawnAttributes attributes;
    FileActions actions;
    if (!attributes.configure() || !actions.configure(writeEnd.get()))
        return std::nullopt;
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(executable.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // Never through a shell: the path and arguments reach the tool as they are.
    if (::posix_spawn(&pid, executable.c_str(), actions.get(), attributes.get(), argv.data(),
                      environ) != 0)
        return std::nullopt;
    // `writeEnd` closes here: from now on the child holds the only writer, so a read of 0 bytes
    // means the output is complete.
    return Child(pid);
}

} // namespace

std::optional<std::string> read(const std::string& executable,
                                const std::vector<std::string>& arguments) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return std::nullopt;
    const UniqueFd readEnd(ends[0]);
    UniqueFd writeEnd(ends[1]);
    if (::fcntl(readEnd.get(), F_SETFL, O_NONBLOCK) == -1)
        return std::nullopt;

    // From here on every return ends and reaps the child.
    std::optional<Child> child = launch(executable, arguments, std::move(writeEnd));
    if (!child)
        return std::nullopt;
    const auto deadline = Clock::now() + timeLimit;

    std::string output;
    std::array<char, readBufferSize> buffer;
    while (Clock::now() < deadline) {
        const ssize_t count = ::read(readEnd.get(), buffer.data(), buffer.size());
        if (count > 0) {
            if (output.size() + static_cast<size_t>(count) > outputLimit)
                return std::nullopt;
            output.append(buffer.data(), static_cast<size_t>(count));
            continue;
        }
        if (count == 0) {
            switch (child->poll()) {
            case Child::State::succeeded:
                if (!platform::isValidUtf8(output))
                    return std::nullopt;
                return output;
            case Child::State::failed:
                return std::nullopt;
            case Child::State::running:
                // The output is closed but the tool has not ended: wait for its end, no longer
                // than one pause.
                child->waitForExit(std::min(pause, remainingUntil(deadline)));
                continue;
            }
        }
        if (errno != EAGAIN && errno != EINTR)
            return std::nullopt;
        // Nothing ready: wait for data or the end of output, no longer than one pause.
        struct pollfd watched = {readEnd.get(), POLLIN, 0};
        ::poll(&watched, 1, pollTimeout(std::min(pause, remainingUntil(deadline))));
    }
    return std::nullopt;
}

} // namespace zuz::CommandOutput
