#pragma once

// Runs the real program (ZUZ_PROGRAM) with given arguments and environment and collects what it
// writes and how it ends.

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace zuz::test {

struct Outcome {
    std::string out;
    std::string err;
    int status = -1; // exit status, or -1 when it did not exit normally
};

// Starts `executable` with `arguments` and the environment `environment` only; its standard
// input is /dev/null, never the terminal a test may run on.
// With `ignoreChildSignal`, it starts with SIGCHLD ignored, as some parents leave it.
inline Outcome runExecutable(const std::string& executable,
                             const std::vector<std::string>& arguments,
                             const std::vector<std::string>& environment,
                             bool ignoreChildSignal = false) {
    Outcome outcome;
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        return outcome;
    std::vector<char*> argv{const_cast<char*>(executable.c_str())};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& entry : environment)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (ignoreChildSignal)
            ::signal(SIGCHLD, SIG_IGN);
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        ::execve(executable.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* texts[2] = {&outcome.out, &outcome.err};
    int open = 2;
    while (open > 0) {
        if (::poll(fds, 2, 20000) <= 0)
            break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                texts[i]->append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (pollfd& fd : fds)
        if (fd.fd >= 0)
            ::close(fd.fd);
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        outcome.status = WEXITSTATUS(status);
    return outcome;
}

// The same for the program (ZUZ_PROGRAM).
inline Outcome run(const std::vector<std::string>& arguments,
                   const std::vector<std::string>& environment, bool ignoreChildSignal = false) {
    return runExecutable(ZUZ_PROGRAM, arguments, environment, ignoreChildSignal);
}

} // namespace zuz::test
