#pragma once

#include <csignal>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zuz::test {

// A forked child that has renamed its task (prctl(PR_SET_NAME), what `ps -o comm` shows) and
// waits; it is killed and reaped when this ends. pid() is -1 when it could not be started.
class RenamedTask {
public:
    explicit RenamedTask(const char* name) {
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_NAME, name, 0, 0, 0);
            ::close(ready[0]);
            [[maybe_unused]] const ssize_t written = ::write(ready[1], "x", 1);
            ::pause();
            ::_exit(0);
        }
        ::close(ready[1]);
        char byte = 0;
        if (pid_ > 0 && ::read(ready[0], &byte, 1) != 1)
            stop();
        ::close(ready[0]);
    }
    ~RenamedTask() { stop(); }
    RenamedTask(const RenamedTask&) = delete;
    RenamedTask& operator=(const RenamedTask&) = delete;

    pid_t pid() const { return pid_; }

private:
    void stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }

    pid_t pid_ = -1;
};

} // namespace zuz::test
