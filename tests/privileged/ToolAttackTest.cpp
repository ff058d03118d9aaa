// Misbehaving tools at the real tool paths, and a program that uses a cache under a name longer
// than the kernel's 15-byte task name. The fake tools sit over /usr/bin in this test program's
// own mount namespace (an overlay with the fakes on top), so the real system never changes.

#include "AttackSupport.h"
#include "health/HealthMonitor.h"
#include "platform/Profile.h"
#include "support/HealthRowSupport.h"
#include "system/CommandOutput.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <map>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace zuz;
using namespace zuz::test;
using namespace zuz::test::attack;

namespace {

// Fake tools laid over /usr/bin (where /bin points on this system) for as long as it lives.
class FakeToolsAtRealPaths {
public:
    explicit FakeToolsAtRealPaths(const std::map<std::string, std::string>& scripts)
        : dir_("zuz-fake-tools") {
        fs::create_directories(dir_.path("bin"));
        for (const auto& [name, body] : scripts) {
            std::ofstream(dir_.path("bin/" + name)) << "#!/bin/sh\n" << body << "\n";
            ::chmod(dir_.path("bin/" + name).c_str(), 0755);
        }
        ::chmod(dir_.path().c_str(), 0755);
        const std::string options = "lowerdir=" + dir_.path("bin") + ":/usr/bin";
        if (::mount("overlay", "/usr/bin", "overlay", MS_RDONLY, options.c_str()) == 0)
            mounted_ = true;
        else
            error_ = std::strerror(errno);
    }
    ~FakeToolsAtRealPaths() {
        if (mounted_)
            ::umount2("/usr/bin", MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    const std::string& error() const { return error_; }
    // Where the fakes note the process ids they start.
    std::string pidFile() const { return dir_.path("pids"); }

private:
    TempDir dir_;
    bool mounted_ = false;
    std::string error_;
};

std::vector<pid_t> pidsIn(const std::string& path) {
    std::vector<pid_t> pids;
    std::ifstream in(path);
    for (long pid; in >> pid;)
        pids.push_back(static_cast<pid_t>(pid));
    return pids;
}

// Gone for good: neither running nor a zombie waiting for us.
bool gone(pid_t pid) {
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

TEST(ToolAttack, MisbehavingToolsEndWithinTheirLimitAndLeaveNoProcessBehind) {
    TestUser user{};
    ZUZ_REQUIRE_ROOT(user);
    // Orphans of the fakes come to this process, so that none can slip away unseen.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    TempDir pidDir("zuz-fake-pids");
    const std::string note = "echo $$ >> " + pidDir.path("pids") + "; ";
    const std::string noteChild = "echo $! >> " + pidDir.path("pids") + "; ";
    FakeToolsAtRealPaths fakes({
        // A hang.
        {"sw_vers", note + "exec sleep 30"},
        // A hang that ignores SIGTERM (the disposition survives exec).
        {"memory_pressure", note + "trap '' TERM; exec sleep 30"},
        // Endless output.
        {"ps", note + "exec yes 1234 /Applications/Endless.app/Contents/MacOS/Endless"},
        // Exits at once, but a background child holds the output open.
        {"pmset", note + "sleep 30 & " + noteChild + "echo \"Now drawing from 'AC Power'\""},
        // Partial output, then a hang ignoring SIGTERM, with a child doing the same.
        {"tmutil", note + "trap '' TERM; (trap '' TERM; exec sleep 30) & " + noteChild +
                       "echo 'Snapshots for disk /:'; exec sleep 30"},
        // Output that is not UTF-8.
        {"fdesetup", note + "printf 'FileVault is On.\\n\\377\\n'"},
    });
    if (!fakes.mounted())
        GTEST_SKIP() << "cannot lay fake tools over /usr/bin: " << fakes.error();

    std::vector<std::string> calls;
    const HealthMonitor monitor(
        [&](const std::string& executable, const std::vector<std::string>& arguments) {
            auto output = CommandOutput::read(executable, arguments);
            calls.push_back(executable);
            return output;
        },
        {}, platform::Profile::macOS);
    const std::vector<HealthCheck> rows = monitor.checks(uint64_t(50'000'000'000), 0);

    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Startup Disk", "Healthy"},          {"macOS Version", "Unknown"},
        {"Memory Pressure", "Unknown"},       {"Top Memory Apps", "Unknown"},
        {"Battery", "Manual check"},          {"Safe Cache Cleanup", "Looks fine"},
        {"Personal Storage", "Manual check"}, {"Time Machine Snapshots", "Unknown"},
        {"FileVault", "Manual check"},        {"Uptime", "Info"},
    };
    ASSERT_EQ(rows.size(), expected.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].name, expected[i].first);
        EXPECT_EQ(rows[i].status, expected[i].second) << rows[i].name << ": " << rows[i].detail;
    }
    // Every call came back (a hang is left to ctest's timeout); how long the limit takes is
    // measured in bench/, not asserted here.
    ASSERT_EQ(calls.size(), 6u);

    // Everything the fakes started is gone within a moment; whatever was orphaned and killed
    // has been reaped here.
    const std::vector<pid_t> started = pidsIn(pidDir.path("pids"));
    EXPECT_GE(started.size(), 8u);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    std::vector<pid_t> left;
    do {
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        left.clear();
        for (pid_t pid : started)
            if (!gone(pid))
                left.push_back(pid);
        if (!left.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (!left.empty() && std::chrono::steady_clock::now() < deadline);
    for (pid_t pid : left) {
        ADD_FAILURE() << "process " << pid << " outlived its call";
        ::kill(pid, SIGKILL);
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// Starts `argv0` (an executable copy of sleep) as the test user; killed on destruction.
class Program {
public:
    Program(const TestUser& user, const std::string& executable, const std::string& argv0) {
        pid_ = ::fork();
        if (pid_ == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setresgid(user.gid, user.gid, user.gid) != 0 ||
                ::setresuid(user.uid, user.uid, user.uid) != 0)
                ::_exit(120);
            const char* argv[] = {argv0.c_str(), "60", nullptr};
            ::execv(executable.c_str(), const_cast<char* const*>(argv));
            ::_exit(121);
        }
    }
    ~Program() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }
    // The kernel's task name, as Linux's ps shows in its comm column.
    std::string taskName() const {
        std::string name;
        std::getline(std::ifstream("/proc/" + std::to_string(pid_) + "/comm"), name);
        return name;
    }

private:
    pid_t pid_ = -1;
};

// Started with standard input closed (`<&-`), the program opens it on /dev/null before anything
// else, so a tool gets that and never one of the program's own files or pipes. Only the macOS
// profile's --health starts tools; the fake sw_vers reports what its input is.
TEST(ToolAttack, ProgramStartedWithStandardInputClosedGivesToolsDevNull) {
    TestUser user{};
    ZUZ_REQUIRE_ROOT(user);
    if (platform::buildProfile() != platform::Profile::macOS)
        GTEST_SKIP() << "the Linux profile's --health starts no tool (the macos-profile stage runs "
                        "this)";
    FakeToolsAtRealPaths fakes(std::map<std::string, std::string>{
        {"sw_vers", "printf 'ProductVersion:\\t%s\\n' \"$(readlink /proc/self/fd/0)\""},
    });
    if (!fakes.mounted())
        GTEST_SKIP() << "cannot lay fake tools over /usr/bin: " << fakes.error();
    std::string report;
    FILE* pipe = ::popen("/bin/bash -c 'exec \"$0\" --health <&- 2>/dev/null' " ZUZ_PROGRAM, "r");
    ASSERT_NE(pipe, nullptr);
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        report.append(buffer, n);
    ::pclose(pipe);
    EXPECT_NE(report.find("\nmacOS Version: Info - /dev/null\n"), std::string::npos) << report;
}

TEST(ToolAttack, ProgramWithANameLongerThanFifteenBytesStillStopsItsCache) {
    TestUser user{};
    ZUZ_REQUIRE_ROOT(user);
    UserHome home(user);
    home.writeFile(std::string(afterEffectsRoot) +
                   "/24.0/Disk Cache - Local.noindex/0A/frame.aecache");
    const std::string name = "Adobe After Effects 2025";
    home.makeDirs("Applications");
    fs::copy_file("/usr/bin/sleep", home.path("Applications/" + name));
    ::chmod(home.path("Applications/" + name).c_str(), 0755);
    ::chmod(home.path().c_str(), 0755);
    home.handOver();
    const std::string busy = "After Effects Disk Cache: skipped remaining files. Rendered frame "
                             "cache. Quit Adobe editing and rendering apps first.";

    // Started by its full path, and by its bare name as a launcher on the search path would.
    for (const std::string& argv0 : {home.path("Applications/" + name), name}) {
        SCOPED_TRACE(argv0);
        Program program(user, home.path("Applications/" + name), argv0);
        ASSERT_GT(program.pid(), 0);
        for (int i = 0; i < 100 && program.taskName() != name.substr(0, 15); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // What makes this hard on Linux: the kernel keeps only the first 15 bytes.
        ASSERT_EQ(program.taskName(), "Adobe After Eff");

        EngineOptions options;
        options.defaultCleanup = true;
        const auto run = scanAndClean(home, options);
        ASSERT_TRUE(run);
        ASSERT_EQ(run->candidates[0], 1u);
        EXPECT_EQ(run->result.moved, 0);
        EXPECT_EQ(run->result.skipped, 1);
        EXPECT_NE(std::find(run->log.begin(), run->log.end(), busy), run->log.end());
    }

    // Once the program has ended, the same file moves.
    EngineOptions options;
    options.defaultCleanup = true;
    const auto run = scanAndClean(home, options);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->result.moved, 1);
    EXPECT_EQ(std::find(run->log.begin(), run->log.end(), busy), run->log.end());
}

TEST(ToolAttack, ProcessListLinesCannotBeForgedThroughANameWithALineBreak) {
    TestUser user{};
    ZUZ_REQUIRE_ROOT(user);
    UserHome home(user);
    home.makeDirs("Applications");
    fs::copy_file("/usr/bin/sleep", home.path("Applications/sleeper"));
    ::chmod(home.path("Applications/sleeper").c_str(), 0755);
    ::chmod(home.path().c_str(), 0755);
    home.handOver();
    Program program(user, home.path("Applications/sleeper"), "harmless\nzuz-forged-line");
    ASSERT_GT(program.pid(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // As the user who runs it: only one's own processes are listed.
    const std::optional<std::string> list =
        runAsUser(user, [] { return CacheCleaner::defaultCommands().value_or("no list"); });
    ASSERT_TRUE(list);
    EXPECT_NE(list->find("harmless?zuz-forged-line\n"), std::string::npos);
    EXPECT_EQ(list->find("\nzuz-forged-line"), std::string::npos);
}

} // namespace
