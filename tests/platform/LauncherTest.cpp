#include "platform/Launcher.h"

#include "support/TempHome.h"

#include <array>
#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace zuz::platform {
namespace {

void writeScript(const std::string& path, const std::string& body, mode_t mode = 0755) {
    std::ofstream(path) << "#!/bin/sh\n" << body;
    ::chmod(path.c_str(), mode);
}

// Children of this process that have ended but were not reaped.
int zombieChildren() {
    int zombies = 0;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return 0;
    while (dirent* entry = ::readdir(proc)) {
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        // pid (comm) state ppid ...; comm may hold spaces, so read after the last ')'.
        std::istringstream rest(line.substr(line.rfind(')') + 1));
        char state = 0;
        int parent = 0;
        rest >> state >> parent;
        if (parent == ::getpid() && state == 'Z')
            ++zombies;
    }
    ::closedir(proc);
    return zombies;
}

TEST(LauncherTest, FindsTheFirstNameInAbsoluteDirectoriesOnly) {
    test::TempDir first, second, here;
    writeScript(second.path("disks"), "exit 0\n");
    writeScript(first.path("monitor"), "exit 0\n");
    writeScript(second.path("monitor"), "exit 0\n");
    writeScript(first.path("plain"), "exit 0\n", 0644); // not executable
    const std::string path = first.path() + ":" + second.path();
    const std::array<std::string_view, 2> names = {"missing", "monitor"};
    EXPECT_EQ(findExecutable(names, path), first.path("monitor"));

    const std::array<std::string_view, 2> disks = {"plain", "disks"};
    EXPECT_EQ(findExecutable(disks, path), second.path("disks"));

    // A relative or empty entry would resolve against the working directory.
    writeScript(here.path("local"), "exit 0\n");
    const std::string cwd = std::filesystem::current_path();
    ASSERT_EQ(::chdir(here.path().c_str()), 0);
    const std::array<std::string_view, 1> local = {"local"};
    EXPECT_EQ(findExecutable(local, ".::relative"), std::nullopt);
    EXPECT_EQ(findExecutable(local, here.path()), here.path("local"));
    ASSERT_EQ(::chdir(cwd.c_str()), 0);
}

TEST(LauncherTest, OpensTheDesktopMonitorDetachedAndReapsIt) {
    test::TempDir bin, out;
    writeScript(bin.path("gnome-system-monitor"),
                "echo started > '" + out.path("marker") + "'\nexit 3\n");
    const char* oldPath = std::getenv("PATH");
    const std::string saved = oldPath ? oldPath : "";
    ::setenv("PATH", bin.path().c_str(), 1);
    openActivityMonitor();
    openDiskUtility(); // none installed: nothing happens
    ::setenv("PATH", saved.c_str(), 1);

    bool started = false;
    for (int i = 0; i < 100 && !(started && zombieChildren() == 0); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        started = ::access(out.path("marker").c_str(), F_OK) == 0;
    }
    EXPECT_TRUE(started);
    EXPECT_EQ(zombieChildren(), 0);
    EXPECT_FALSE(spawnDetached(bin.path("absent"), {}));
}

// The utility outlives the call: a descriptor of ours in it could hold another call's pipe open
// for as long as it runs, so it gets none, even one not marked close-on-exec.
TEST(LauncherTest, DetachedUtilityGetsOnlyStandardDescriptors) {
    test::TempDir bin, out;
    int leaky[2];
    ASSERT_EQ(::pipe(leaky), 0);
    writeScript(bin.path("tool"), "ls /proc/self/fd > '" + out.path("fds.tmp") + "'\nmv '" +
                                      out.path("fds.tmp") + "' '" + out.path("fds") + "'\n");
    const bool started = spawnDetached(bin.path("tool"), {});
    for (int fd : leaky)
        ::close(fd);
    ASSERT_TRUE(started);
    for (int i = 0; i < 100 && ::access(out.path("fds").c_str(), F_OK) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ifstream listing(out.path("fds"));
    std::vector<int> fds;
    for (int fd; listing >> fd;)
        fds.push_back(fd);
    // 0 to 2, and the one ls holds on /proc/self/fd while it lists.
    ASSERT_EQ(fds.size(), 4u);
    EXPECT_EQ(std::vector<int>(fds.begin(), fds.begin() + 3), (std::vector<int>{0, 1, 2}));
}

} // namespace
} // namespace zuz::platform
