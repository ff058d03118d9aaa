// Health rows that need root to set up what they read: a suspend, emulated by a time namespace
// whose boot clock is ahead, and another user's process whose program link cannot be read.
#include "platform/ProcessMemory.h"
#include "support/RenamedTask.h"
#include "support/TempHome.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

int64_t bootDays(int64_t offsetSeconds) {
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return (now.tv_sec + offsetSeconds) / 86400;
}

// What the program's --health prints, run through `command` before it.
std::string healthReport(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen((command + " " ZUZ_PROGRAM " --health 2>/dev/null").c_str(), "r");
    if (!pipe)
        return out;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

// Five days asleep, as a time namespace shows them: CLOCK_BOOTTIME runs ahead of CLOCK_MONOTONIC
// by the time spent suspended. The row counts them.
TEST(HealthPrivileged, UptimeCountsTimeAsleep) {
    if (!zuz::test::runningAsRoot())
        GTEST_SKIP() << "needs root for a time namespace; run scripts/test as root";
    if (std::system("unshare --time --boottime 432000 true 2>/dev/null") != 0)
        GTEST_SKIP() << "this kernel or container gives no time namespace";
    constexpr int64_t asleep = 5 * 86400;
    const int64_t before = bootDays(asleep);
    const std::string report = healthReport("unshare --time --boottime 432000");
    const int64_t after = bootDays(asleep);
    ASSERT_GE(before, 5);
    std::string expected;
    for (int64_t days = before; days <= after; ++days) {
        const std::string line =
            "Uptime: Info - Last restart was about " + std::to_string(days) + " days ago.\n";
        if (report.find(line) != std::string::npos)
            expected = line;
    }
    EXPECT_FALSE(expected.empty()) << report;
}

// The program link of another user's process cannot be read: its task name, set with
// prctl(PR_SET_NAME), names it instead, never its argv.
TEST(HealthPrivileged, AnotherUsersProcessIsNamedByItsTaskName) {
    zuz::test::TestUser user{};
    ZUZ_REQUIRE_ROOT(user);
    const zuz::test::RenamedTask task("zuz-root-task");
    ASSERT_GT(task.pid(), 0);
    const pid_t pid = task.pid();
    const auto name = zuz::test::runAsUser(user, [pid] {
        const auto processes = zuz::platform::processMemory(zuz::platform::SystemFiles());
        if (!processes)
            return std::string("no /proc");
        for (const auto& process : *processes)
            if (process.pid == static_cast<uint64_t>(pid))
                return process.name;
        return std::string("not listed");
    });
    EXPECT_EQ(name, "zuz-root-task");
}

} // namespace
