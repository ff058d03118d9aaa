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

using zuz::platform::ProcessKey;
using zuz::platform::ProcessNameCache;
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

// Empty when the file cannot be read: a process may end while its /proc files are read, and
// the stream then throws from its read.
std::string readFile(const std::string& path) {
    try {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    } catch (const std::exception&) {
        return {};
    }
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

// Between checks, a process's names are read once: again only when its PID comes back with
// another start time (reused) or another task name (exec), and forgotten once it has gone.
TEST(ProcessList, NamesAreReadOnlyForProcessesNewSinceTheLastCheck) {
    struct Check {
        const char* label;
        std::vector<ProcessKey> present;
        std::vector<uint64_t> read; // PIDs whose names this check reads
        std::string list;
        size_t kept;
    };
    const ProcessKey editor{100, 5000, "editor"};
    const ProcessKey render{200, 6000, "render"};
    const ProcessKey reused{200, 9000, "aerender"};   // PID 200 again, started later
    const ProcessKey execed{200, 9000, "AfterFX"};    // the same process after an exec
    const ProcessKey stranger{300, 7000, "stranger"}; // another user's: no lines, still kept
    const ProcessKey vanishing{400, 8000, "gone"};    // gone before its names could be read
    const std::vector<Check> checks = {
        {"first check reads all",
         {editor, render, stranger, vanishing},
         {100, 200, 300, 400},
         "editor\nrender\n",
         3},
        {"unchanged reads nothing", {editor, render, stranger}, {}, "editor\nrender\n", 3},
        {"a process appears", {editor, render, stranger, vanishing}, {400}, "editor\nrender\n", 3},
        {"a process exits", {editor, stranger}, {}, "editor\n", 2},
        {"its PID reused with a new start time",
         {editor, reused, stranger},
         {200},
         "editor\naerender\n",
         3},
        {"an exec changes the task name",
         {execed, editor, stranger},
         {200},
         "AfterFX\neditor\n",
         3},
        {"nothing left", {}, {}, "", 0},
    };
    ProcessNameCache cache;
    for (const Check& check : checks) {
        SCOPED_TRACE(check.label);
        std::vector<uint64_t> read;
        const std::string list = cache.list(check.present, [&](const ProcessKey& process) {
            read.push_back(process.pid);
            if (process.pid == 400)
                return std::optional<std::string>();
            return std::optional<std::string>(process.pid == 300 ? "" : process.taskName + "\n");
        });
        EXPECT_EQ(read, check.read);
        EXPECT_EQ(list, check.list);
        EXPECT_EQ(cache.size(), check.kept);
    }
}

// The same through /proc: a program started after one check is in the next, and out of the one
// after its exit.
TEST(ProcessList, ProgramsComeAndGoBetweenChecks) {
    const std::string name = "zuz-come-and-go";
    ASSERT_TRUE(runningCommands(nullptr));
    std::optional<std::string> whileRunning;
    {
        RenamedProgram program(name, name);
        ASSERT_GT(program.pid(), 0);
        whileRunning = runningCommands(nullptr);
    }
    const auto afterExit = runningCommands(nullptr);
    ASSERT_TRUE(whileRunning);
    ASSERT_TRUE(afterExit);
    EXPECT_TRUE(listed(*whileRunning, name));
    EXPECT_FALSE(listed(*afterExit, name));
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
    // A process of ours can also start and end between the two reads (other tests run short
    // "sleep"s); a real leak lists another user's long-lived process every time, so a name counts
    // only when it is listed in each of three rounds.
    std::vector<std::string> leaked;
    size_t checked = 0;
    for (int round = 0; round < 3; ++round) {
        ours.clear();
        theirs.clear();
        readProcesses(true);
        const auto list = runningCommands(nullptr);
        ASSERT_TRUE(list);
        readProcesses(false);
        std::vector<std::string> found;
        checked = 0;
        for (const std::string& name : theirs) {
            if (std::find(ours.begin(), ours.end(), name) != ours.end())
                continue;
            ++checked;
            if (listed(*list, name) &&
                (round == 0 || std::find(leaked.begin(), leaked.end(), name) != leaked.end()))
                found.push_back(name);
        }
        leaked = std::move(found);
        if (leaked.empty())
            break;
    }
    for (const std::string& name : leaked)
        ADD_FAILURE() << "another user's process is listed: " << name;
    if (checked == 0)
        GTEST_SKIP() << "no process of another user with a name of its own";
}

} // namespace
