#include "platform/ProcessList.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using zuz::platform::runningCommands;

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

bool listed(const std::string& list, const std::string& line) {
    const auto all = lines(list);
    return std::find(all.begin(), all.end(), line) != all.end();
}

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ProcessList, ListsThisProcessByItsFirstArgument) {
    const std::string cmdline = readFile("/proc/self/cmdline");
    const std::string argv0 = cmdline.substr(0, cmdline.find('\0'));
    ASSERT_FALSE(argv0.empty());
    const auto list = runningCommands(nullptr);
    ASSERT_TRUE(list);
    EXPECT_TRUE(listed(*list, argv0)) << *list;
}

TEST(ProcessList, ZombieIsListedByItsTaskName) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::prctl(PR_SET_NAME, "zuz-zombie-t", 0, 0, 0);
        ::_exit(0);
    }
    // Wait for the exit without reaping: the child stays a zombie, with no argv[0] left.
    siginfo_t info{};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
    const auto list = runningCommands(nullptr);
    ::waitpid(child, nullptr, 0);
    ASSERT_TRUE(list);
    EXPECT_TRUE(listed(*list, "zuz-zombie-t")) << *list;
}

TEST(ProcessList, KernelThreadsAreLeftOut) {
    // Process 2 is kthreadd outside PID namespaces; its name and its children's are not listed.
    const std::string stat = readFile("/proc/2/stat");
    if (stat.find("(kthreadd)") == std::string::npos)
        GTEST_SKIP() << "process 2 is not kthreadd here";
    const auto list = runningCommands(nullptr);
    ASSERT_TRUE(list);
    EXPECT_FALSE(listed(*list, "kthreadd"));
    std::istringstream children(readFile("/proc/2/task/2/children"));
    for (std::string pid; children >> pid;) {
        std::string name = readFile("/proc/" + pid + "/comm");
        if (!name.empty() && name.back() == '\n')
            name.pop_back();
        if (!name.empty()) {
            EXPECT_FALSE(listed(*list, name)) << name;
        }
    }
}

// A copy of /bin/sleep under `programName`, started with `argv0` until destroyed.
class RenamedProgram {
public:
    RenamedProgram(const std::string& programName, const std::string& argv0) {
        char pattern[] = "/tmp/zuz-proc.XXXXXX";
        if (!::mkdtemp(pattern))
            return;
        dir_ = pattern;
        path_ = dir_ + "/" + programName;
        {
            std::ifstream in("/bin/sleep", std::ios::binary);
            std::ofstream out(path_, std::ios::binary);
            out << in.rdbuf();
        }
        ::chmod(path_.c_str(), 0755);
        pid_ = ::fork();
        if (pid_ == 0) {
            char* argv[] = {const_cast<char*>(argv0.c_str()), const_cast<char*>("30"), nullptr};
            ::execv(path_.c_str(), argv);
            ::_exit(127);
        }
        // Until the exec has happened, /proc still shows this test's names: waited for as such,
        // however long a loaded machine takes, while the child lives.
        while (pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0) {
            std::string exe(4096, '\0');
            const ssize_t n = ::readlink(("/proc/" + std::to_string(pid_) + "/exe").c_str(),
                                         exe.data(), exe.size());
            if (n > 0 && exe.substr(0, static_cast<size_t>(n)) == path_)
                break;
            ::usleep(5000);
        }
    }
    ~RenamedProgram() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (!path_.empty())
            ::unlink(path_.c_str());
        if (!dir_.empty())
            ::rmdir(dir_.c_str());
    }
    pid_t pid() const { return pid_; }

private:
    std::string dir_;
    std::string path_;
    pid_t pid_ = -1;
};

// A process started under another name is listed by every name the system knows for it, so a
// busy rule that looks for the program still sees it.
TEST(ProcessList, ListsArgv0TheProgramAndTheTaskNameEachOnALine) {
    struct Case {
        const char* label;
        std::string programName;
        std::string argv0;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"renamed with exec -a",
         "zuz-exe-name-test-program",
         "render-helper",
         {"render-helper", "zuz-exe-name-test-program", "zuz-exe-name-te"}},
        {"argv[0] longer than one read",
         "zuz-long-argv0",
         std::string(10000, 'a') + "/tail",
         {std::string(10000, 'a') + "/tail", "zuz-long-argv0", "zuz-long-argv0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RenamedProgram program(c.programName, c.argv0);
        ASSERT_GT(program.pid(), 0);
        const auto list = runningCommands(nullptr);
        ASSERT_TRUE(list);
        for (const std::string& name : c.expected)
            EXPECT_TRUE(listed(*list, name)) << name.substr(0, 60);
    }
}

TEST(ProcessList, OtherUsersProcessesAreLeftOut) {
    // Names that only other users' processes carry must not appear. Other tests of this user
    // start and end processes all the time, so this user's names (task and program) are read
    // before and after the list: a name of ours at either moment is not a finding.
    std::vector<std::string> ours;
    std::vector<std::string> theirs;
    const auto readProcesses = [&](bool keepTheirs) {
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string pid = entry.path().filename();
            if (pid.find_first_not_of("0123456789") != std::string::npos)
                continue;
            std::istringstream status(readFile("/proc/" + pid + "/status"));
            long uid = -1;
            for (std::string line; std::getline(status, line);)
                if (line.rfind("Uid:", 0) == 0)
                    uid = std::stol(line.substr(4));
            std::string name = readFile("/proc/" + pid + "/comm");
            if (!name.empty() && name.back() == '\n')
                name.pop_back();
            if (uid < 0 || name.empty())
                continue;
            if (static_cast<uid_t>(uid) == ::getuid()) {
                ours.push_back(name);
                // A process of ours may have renamed its task: its program's name is ours too.
                std::error_code error;
                const auto program = std::filesystem::read_symlink("/proc/" + pid + "/exe", error);
                if (!error)
                    ours.push_back(program.filename());
            } else if (keepTheirs)
                theirs.push_back(name);
        }
    };
    readProcesses(true);
    const auto list = runningCommands(nullptr);
    ASSERT_TRUE(list);
    readProcesses(false);
    size_t checked = 0;
    for (const std::string& name : theirs) {
        if (std::find(ours.begin(), ours.end(), name) != ours.end())
            continue;
        ++checked;
        EXPECT_FALSE(listed(*list, name)) << name;
    }
    if (checked == 0)
        GTEST_SKIP() << "no process of another user with a name of its own";
}

} // namespace
