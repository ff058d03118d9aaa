#include "platform/ByteCount.h"
#include "platform/Profile.h"
#include "support/CacheRoots.h"
#include "support/TempHome.h"

#include <fcntl.h>
#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <regex>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

struct ProgramRun {
    int status = -1;
    std::string output;
};

// Runs the real program with HOME set to `home`; standard error is left alone.
ProgramRun runProgram(const std::vector<std::string>& arguments, const std::string& home) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry)
        if (std::string_view(*entry).substr(0, 5) != "HOME=")
            environment.emplace_back(*entry);
    environment.push_back("HOME=" + home);
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = {ZUZ_BINARY};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, ZUZ_BINARY, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    ProgramRun run;
    char buffer[4096];
    ssize_t count;
    while (!failed && (count = ::read(ends[0], buffer, sizeof buffer)) != 0) {
        if (count > 0)
            run.output.append(buffer, static_cast<size_t>(count));
        else if (errno != EINTR)
            break;
    }
    ::close(ends[0]);
    if (!failed)
        ::waitpid(pid, &run.status, 0);
    return run;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

const bool macProfile = zuz::platform::buildProfile() == zuz::platform::Profile::macOS;

// Names the process list gives right now, as the report may show them: on the Mac `ps`'s
// command names; on Linux each process's task name, its program's file name (/proc/PID/exe, a
// python3 started as python3.11) and its command line.
std::string currentProcessNames() {
    std::string names;
    const auto append = [&](const char* command) {
        if (FILE* ps = ::popen(command, "r")) {
            char buffer[4096];
            size_t count;
            while ((count = ::fread(buffer, 1, sizeof buffer, ps)) > 0)
                names.append(buffer, count);
            ::pclose(ps);
        }
    };
    if (macProfile) {
        append("/bin/ps -axww -o comm=");
        return names;
    }
    append("/bin/ps -axww -o comm=,args=");
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        std::error_code unreadable;
        const auto program = std::filesystem::read_symlink(entry.path() / "exe", unreadable);
        if (!unreadable)
            names += program.filename().string() + "\n";
    }
    return names;
}

// This machine is not a Mac: with the Mac's profile every macOS tool is missing, so those rows
// show their fallback texts, while /bin/ps is real.
void expectMacRows(const std::vector<std::string>& lines) {
    EXPECT_THAT(lines[0],
                testing::MatchesRegex("Startup Disk: (Low|Tight|Healthy) - .+ available\\."
                                      "|Startup Disk: Unknown - Could not read available "
                                      "disk space\\."));
    EXPECT_EQ(lines[1], "macOS Version: Unknown - Could not read macOS version.");
    EXPECT_EQ(lines[2], "Memory Pressure: Unknown - Could not read memory pressure.");
    EXPECT_EQ(lines[4], "Battery: Manual check - Battery status is not available on this Mac.");
    EXPECT_EQ(lines[6], "Personal Storage: Manual check - Review Downloads, Mail, Trash, and "
                        "backups in Finder or System Settings.");
    EXPECT_EQ(lines[7], "Time Machine Snapshots: Unknown - Could not read local snapshot list.");
    EXPECT_EQ(lines[8], "FileVault: Manual check - macOS did not expose FileVault status here. "
                        "Check System Settings > Privacy & Security > FileVault.");
}

// With the Linux profile the rows read this machine's own files; only what must hold here is
// asserted.
void expectLinuxRows(const std::vector<std::string>& lines) {
    EXPECT_THAT(lines[0], testing::MatchesRegex("Home Disk: (Low|Tight|Healthy) - .+ available\\."
                                                "|Home Disk: Unknown - Could not read available "
                                                "disk space\\."));
    struct utsname names {};
    ASSERT_EQ(::uname(&names), 0);
    EXPECT_THAT(lines[1], testing::StartsWith("System Version: Info - "));
    EXPECT_THAT(lines[1], testing::EndsWith(", kernel " + std::string(names.release)));
    EXPECT_THAT(lines[2], testing::MatchesRegex("Memory Pressure: (Low|Tight|Looks fine) - "
                                                "System-wide memory available: [0-9]+%\\."));
    EXPECT_THAT(lines[4], testing::StartsWith("Battery: "));
    EXPECT_EQ(lines[6], "Personal Storage: Manual check - Review Downloads, Trash, and backups "
                        "in your file manager.");
    EXPECT_THAT(lines[7],
                testing::MatchesRegex("Local Snapshots: (Looks fine|Review) - [0-9]+ local "
                                      "snapshots? reported\\.|Local Snapshots: Unknown - Could not "
                                      "read local snapshot list\\."));
    EXPECT_THAT(lines[8], testing::MatchesRegex("Disk Encryption: (On|Review|Info|Manual check) - "
                                                ".+\\."));
}

TEST(HealthReport, PrintsTenRowsInOrderOnThisMachine) {
    const zuz::test::TempHome home;
    // Processes may come and go meanwhile: the names before and after the run together.
    const std::string names = currentProcessNames();
    const ProgramRun run = runProgram({"--health"}, home.path());
    ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
    ASSERT_FALSE(run.output.empty());
    EXPECT_EQ(run.output.back(), '\n');
    const std::vector<std::string> lines = linesOf(run.output);
    ASSERT_EQ(lines.size(), 10u) << run.output;

    if (macProfile)
        expectMacRows(lines);
    else
        expectLinuxRows(lines);
    EXPECT_EQ(lines[5],
              "Safe Cache Cleanup: Looks fine - Zero KB in eligible cache files. Space is "
              "recovered when the files leave Trash.");
    EXPECT_THAT(lines[9], testing::MatchesRegex("Uptime: Info - Last restart was about [0-9]+ "
                                                "days? ago\\."));

    // Up to five real processes with their resident size, largest first.
    const std::string prefix = "Top Memory Apps: Info - ";
    ASSERT_EQ(lines[3].substr(0, prefix.size()), prefix) << lines[3];
    const std::string entries = lines[3].substr(prefix.size());
    const std::regex entry("([^;]+) ([0-9.]+ (bytes?|KB|MB|GB|TB))");
    const std::string namesAfter = currentProcessNames();
    size_t count = 0;
    size_t known = 0;
    for (auto it = std::sregex_iterator(entries.begin(), entries.end(), entry);
         it != std::sregex_iterator(); ++it, ++count)
        if (names.find((*it)[1].str()) != std::string::npos ||
            namesAfter.find((*it)[1].str()) != std::string::npos)
            ++known;
    EXPECT_GE(count, 1u) << entries;
    EXPECT_LE(count, 5u) << entries;
    EXPECT_GE(known, 1u) << entries << "\n" << names;
}

TEST(HealthReport, ScanOfTheHomeFeedsTheCacheRow) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "the cache engine refuses to scan as root";
    const zuz::test::TempHome home;
    const std::string root = zuz::test::cacheRoot(zuz::CacheTarget::xcode);
    uint64_t bytes = 0;
    for (const char* name : {"A1/one.pcm", "B2/two.pcm", "C3/three.pcm"}) {
        struct stat st = {};
        ASSERT_EQ(::lstat(home.writeFile(root + name, 300000, 30).c_str(), &st), 0);
        bytes += static_cast<uint64_t>(st.st_blocks) * 512;
    }
    home.writeFile(root + "D4/young.pcm", 300000, 1); // too recent to count

    const ProgramRun run = runProgram({"--health"}, home.path());
    ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
    const std::vector<std::string> lines = linesOf(run.output);
    ASSERT_EQ(lines.size(), 10u) << run.output;
    EXPECT_EQ(lines[5], "Safe Cache Cleanup: Looks fine - " +
                            zuz::platform::formatByteCount(bytes) +
                            " in eligible cache files. Space is recovered when the files leave "
                            "Trash.");
    EXPECT_NE(bytes, 0u);
}

} // namespace
