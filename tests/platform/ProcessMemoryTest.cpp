// The Linux process table as the "Top Memory Apps" row reads it, over real processes: named by
// the program they run, whatever they put in argv or the task name.
#include "platform/ProcessMemory.h"

#include "support/RenamedTask.h"

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using zuz::platform::processMemory;
using zuz::platform::SystemFiles;

std::optional<std::string> nameOf(pid_t pid) {
    const auto processes = processMemory(SystemFiles());
    if (!processes)
        return std::nullopt;
    for (const auto& process : *processes)
        if (process.pid == static_cast<uint64_t>(pid))
            return process.name;
    return std::nullopt;
}

std::string executableOf(pid_t pid) {
    std::error_code error;
    return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
}

// /bin/sleep started through the shell's `exec -a NAME`, as a login or a browser renames itself.
class RenamedSleep {
public:
    explicit RenamedSleep(const std::string& argv0) {
        const char* argv[] = {"bash", "-c", "exec -a \"$0\" /bin/sleep 60", argv0.c_str(), nullptr};
        if (::posix_spawn(&pid_, "/bin/bash", nullptr, nullptr, const_cast<char**>(argv),
                          environ) != 0)
            pid_ = -1;
    }
    ~RenamedSleep() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // Until bash has made its exec, /proc shows bash; waits for the link to change.
    bool waitForSleep() const {
        while (pid_ > 0 && std::filesystem::path(executableOf(pid_)).filename() != "sleep") {
            if (::waitpid(pid_, nullptr, WNOHANG) != 0)
                return false;
            ::usleep(1000);
        }
        return pid_ > 0;
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

TEST(ProcessMemory, NamesARenamedProgramByWhatItRuns) {
    const std::string chromium = "/usr/lib/chromium/chromium --type=renderer "
                                 "--user-data-dir=/home/someone/.config/chromium/Profile 1 "
                                 "--lang=en-US " +
                                 std::string(1800, 'x') + " --shared-files";
    for (const std::string& argv0 : {std::string("sshd: someone@pts/0"), chromium}) {
        SCOPED_TRACE(argv0.substr(0, 40));
        const RenamedSleep program(argv0);
        ASSERT_TRUE(program.waitForSleep());
        EXPECT_EQ(nameOf(program.pid()), "sleep");
    }
}

// A task name set with prctl(PR_SET_NAME) is what `ps -o comm` shows; the program the process
// runs still names it while its link can be read.
TEST(ProcessMemory, TaskNameGivesWayToTheProgram) {
    const zuz::test::RenamedTask task("zuz-task-name");
    ASSERT_GT(task.pid(), 0);
    const auto name = nameOf(task.pid());
    EXPECT_EQ(name, std::filesystem::path(executableOf(::getpid())).filename().string());
}

} // namespace
