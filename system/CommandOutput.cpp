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
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace zuz::CommandOutput {
namespace {

using platform::UniqueFd;
using Clock = std::chrono::steady_clock; // monotonic: changes of the system time do not matter
using std::chrono::milliseconds;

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
    explicit Child(pid_t pid) : pid_(pid), exitHandle_(platform::openProcessHandle(pid)) {}
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    Child(Child&& other) noexcept
        : pid_(std::exchange(other.pid_, -1)), exitHandle_(std::move(other.exitHandle_)) {}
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
        exitHandle_.reset();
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
        platform::waitForProcessEnd(exitHandle_, pollTimeout(limit));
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
        exitHandle_.reset();
    }

private:
    pid_t pid_;
    UniqueFd exitHandle_;
};

std::optional<Child> launch(const std::string& executable,
                            const std::vector<std::string>& arguments, UniqueFd writeEnd) {
    const std::optional<pid_t> pid = platform::spawnTool(executable, arguments, writeEnd.get());
    if (!pid)
        return std::nullopt;
    // `writeEnd` closes here: from now on the child holds the only writer, so a read of 0 bytes
    // means the output is complete.
    return Child(*pid);
}

} // namespace

std::optional<std::string> read(const std::string& executable,
                                const std::vector<std::string>& arguments) {
    return readWithin(executable, arguments, timeLimit);
}

std::optional<std::string> readWithin(const std::string& executable,
                                      const std::vector<std::string>& arguments,
                                      std::chrono::milliseconds limit) {
    std::optional<platform::Pipe> pipe = platform::openPipe();
    if (!pipe)
        return std::nullopt;
    const UniqueFd readEnd = std::move(pipe->readEnd);
    if (::fcntl(readEnd.get(), F_SETFL, O_NONBLOCK) == -1)
        return std::nullopt;

    // From here on every return ends and reaps the child.
    std::optional<Child> child = launch(executable, arguments, std::move(pipe->writeEnd));
    if (!child)
        return std::nullopt;
    const auto deadline = Clock::now() + limit;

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
