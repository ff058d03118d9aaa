#include "platform/ProcessList.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/prctl.h>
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

} // namespace
