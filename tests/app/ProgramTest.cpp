// Runs the real program and checks what it writes and how it ends.
#include "RunProgram.h"
#include "app/CommandLine.h"
#include "platform/ByteCount.h"
#include "support/CacheRoots.h"
#include "support/TempHome.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using zuz::CacheTarget;
using zuz::test::Outcome;
using zuz::test::run;

std::vector<std::string> environmentWithHome(const std::string& home) {
    return {"HOME=" + home, "PATH=/usr/bin:/bin", "QT_QPA_PLATFORM=offscreen"};
}

TEST(Program, UnknownOptionsGiveTheUsageLineAndStatus2) {
    for (const char* option : {"--verbose", "--SCAN", "--", "--scan=1", "--help=1", "--Version"}) {
        const Outcome outcome = run({option}, environmentWithHome("/nonexistent"));
        EXPECT_EQ(outcome.err, "Supported options: --scan, --health\n") << option;
        EXPECT_EQ(outcome.out, "") << option;
        EXPECT_EQ(outcome.status, 2) << option;
    }
    const Outcome later = run({"-v", "plain", "--later"}, environmentWithHome("/nonexistent"));
    EXPECT_EQ(later.err, "Supported options: --scan, --health\n");
    EXPECT_EQ(later.status, 2);
}

// --help and --version print on standard output and succeed, whatever else is given (but a
// report option).
TEST(Program, HelpAndVersionPrintOnStandardOutputAndSucceed) {
    struct Case {
        std::vector<std::string> arguments;
        std::string out;
    };
    const Case cases[] = {
        {{"--help"}, zuz::helpText()},
        {{"--bogus", "--help"}, zuz::helpText()},
        {{"--version"}, "zuz-ovizivu " ZUZ_PROJECT_VERSION "\n"},
        {{"plain", "--version"}, "zuz-ovizivu " ZUZ_PROJECT_VERSION "\n"},
    };
    for (const Case& c : cases) {
        const Outcome outcome = run(c.arguments, environmentWithHome("/nonexistent"));
        EXPECT_EQ(outcome.out, c.out) << c.arguments.back();
        EXPECT_EQ(outcome.err, "") << c.arguments.back();
        EXPECT_EQ(outcome.status, 0) << c.arguments.back();
    }
}

// What the process `pid` has mapped, from /proc; empty once it has ended.
std::string mappedFiles(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::stringstream text;
    text << maps.rdbuf();
    return text.str();
}

// The window is a module next to the program: a start without options must load it and reach
// the toolkit's platform (offscreen here), not end at once with "cannot load the window". Waited
// for as such: the process maps both; it is then stopped.
TEST(Program, NoOptionLoadsTheWindowAndItsPlatform) {
    zuz::test::TempHome home;
    int err[2];
    ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
    std::vector<std::string> environment = environmentWithHome(home.path());
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(ZUZ_PROGRAM), nullptr};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(err[1], STDERR_FILENO);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::execve(ZUZ_PROGRAM, argv, envp.data());
        ::_exit(127);
    }
    ::close(err[1]);
    ASSERT_GT(pid, 0);
    bool loaded = false;
    bool ended = false;
    while (!loaded && !ended) {
        const std::string maps = mappedFiles(pid);
        loaded = maps.find("/zuz-ovizivu-window.so") != std::string::npos &&
                 maps.find("libqoffscreen.so") != std::string::npos;
        ended = ::waitpid(pid, nullptr, WNOHANG) == pid;
        if (!loaded && !ended)
            ::usleep(10000);
    }
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    std::string errors;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(err[0], buffer, sizeof buffer)) > 0)
        errors.append(buffer, static_cast<size_t>(n));
    ::close(err[0]);
    EXPECT_TRUE(loaded) << errors;
    EXPECT_EQ(errors.find("cannot load the window"), std::string::npos) << errors;
}

// Where no display can be opened, one line says so and what to use instead; Qt's own abort
// (status 134, several lines) never shows. Any other failure of the platform plugin adds Qt's
// own first line, which names it.
TEST(Program, NoDisplayGivesOneLineAndStatus1) {
    zuz::test::TempHome home;
    const std::string base = "HOME=" + home.path();
    const std::string noDisplay =
        "zuz-ovizivu: cannot open a window (no display); use --scan or --health\n";
    const std::string noWindow = "zuz-ovizivu: cannot open a window; use --scan or --health\n";
    struct Case {
        const char* name;
        std::vector<std::string> environment;
        std::string err;
    };
    const Case cases[] = {
        {"no display at all", {base, "PATH=/usr/bin:/bin"}, noDisplay},
        {"X named but no X server", {base, "PATH=/usr/bin:/bin", "DISPLAY=:917"}, noDisplay},
        {"xcb asked for, no DISPLAY",
         {base, "PATH=/usr/bin:/bin", "QT_QPA_PLATFORM=xcb"},
         noDisplay},
        {"wayland asked for, no compositor",
         {base, "PATH=/usr/bin:/bin", "QT_QPA_PLATFORM=wayland", "XDG_RUNTIME_DIR=" + home.path()},
         noDisplay},
        {"a Wayland session without its compositor, then no X server",
         {base, "PATH=/usr/bin:/bin", "WAYLAND_DISPLAY=wayland-917",
          "XDG_RUNTIME_DIR=" + home.path()},
         noDisplay},
        {"a plugin that is not installed",
         {base, "PATH=/usr/bin:/bin", "QT_QPA_PLATFORM=zuz-missing"},
         noWindow +
             "qt.qpa.plugin: Could not find the Qt platform plugin \"zuz-missing\" in \"\"\n"},
    };
    for (const Case& c : cases) {
        const Outcome outcome = run({}, c.environment);
        EXPECT_EQ(outcome.err, c.err) << c.name;
        EXPECT_EQ(outcome.out, "") << c.name;
        EXPECT_EQ(outcome.status, 1) << c.name;
    }
    // The reports never need one.
    const Outcome scan = run({"--scan"}, {base, "PATH=/usr/bin:/bin"});
    EXPECT_EQ(scan.status, 0);
    if (::geteuid() != 0) {
        EXPECT_EQ(scan.err, "");
    }
}

class ScanReport : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() == 0)
            GTEST_SKIP() << "the cache engine refuses user ID 0; run as an ordinary user "
                            "(scripts/test does)";
    }
    static uint64_t allocated(const std::string& path) {
        struct stat st {};
        EXPECT_EQ(::lstat(path.c_str(), &st), 0);
        return static_cast<uint64_t>(st.st_blocks) * 512;
    }
    static std::string line(const std::string& name, uint64_t bytes) {
        return name + ": " + zuz::platform::formatByteCount(bytes) + "\n";
    }
    zuz::test::TempHome home;
    const std::string xcodeName{CacheTarget(CacheTarget::xcode).name()};
};

// A HOME reached through symbolic links (a link to the real home; Fedora Atomic's relative
// /home -> var/home) is resolved at start and scanned as the real home.
TEST_F(ScanReport, HomeThroughSymbolicLinksIsScannedAsTheRealHome) {
    const std::string pip =
        zuz::test::cacheRoot(CacheTarget::pip) + "aa/bb/cc/" + zuz::test::wheelLeaf + "/";
    const uint64_t pipBytes = allocated(home.writeFile(pip + "x.whl", 2500000));
    zuz::test::TempDir links;
    ASSERT_EQ(::symlink(home.path().c_str(), links.path("home").c_str()), 0);
    ASSERT_EQ(::mkdir(links.path("var").c_str(), 0755), 0);
    ASSERT_EQ(::symlink(home.path().c_str(), links.path("var/home").c_str()), 0);
    ASSERT_EQ(::symlink("var", links.path("atomic").c_str()), 0);
    // The cache lines; the free space moves with whatever else writes to the disk meanwhile.
    auto cacheLines = [](const std::string& out) {
        return out.substr(0, out.find("Free space: "));
    };
    const Outcome direct = run({"--scan"}, environmentWithHome(home.path()));
    ASSERT_NE(direct.out.find(line("pip Wheel Cache", pipBytes)), std::string::npos) << direct.out;
    for (const std::string& linked :
         {links.path("home"), links.path("home/"), links.path("atomic/home")}) {
        const Outcome outcome = run({"--scan"}, environmentWithHome(linked));
        EXPECT_EQ(cacheLines(outcome.out), cacheLines(direct.out)) << linked;
        EXPECT_NE(outcome.out.find("Free space: "), std::string::npos) << outcome.out;
        EXPECT_EQ(outcome.err, "") << linked;
        EXPECT_EQ(outcome.status, 0) << linked;
    }
}

// A HOME that does not resolve to a directory of the user: zero sizes, one line on standard
// error that says why, status 0 as for every report.
TEST_F(ScanReport, RefusedHomeGivesOneLineSayingWhy) {
    home.writeFile("file", 1, 0);
    zuz::test::TempDir links;
    ASSERT_EQ(::symlink(home.path("missing").c_str(), links.path("dangling").c_str()), 0);
    ASSERT_EQ(::symlink("/", links.path("root").c_str()), 0);
    struct Case {
        std::string home;
        std::string err;
    };
    const std::string prefix = "zuz-ovizivu: the home directory ";
    const Case cases[] = {
        {"/nonexistent",
         prefix + "/nonexistent cannot be resolved (No such file or directory); caches are not "
                  "scanned\n"},
        {links.path("dangling"), prefix + links.path("dangling") +
                                     " cannot be resolved (No such file or directory); caches "
                                     "are not scanned\n"},
        {home.path("file"), prefix + home.path("file") +
                                " is not a directory; caches are not "
                                "scanned\n"},
        {"/", prefix + "/ is not yours; caches are not scanned\n"},
        {links.path("root"),
         prefix + links.path("root") + " (/) is not yours; caches are not scanned\n"},
    };
    for (const Case& c : cases) {
        for (const char* option : {"--scan", "--health"}) {
            const Outcome outcome = run({option}, environmentWithHome(c.home));
            EXPECT_EQ(outcome.err, c.err) << c.home << " " << option;
            EXPECT_EQ(outcome.status, 0) << c.home << " " << option;
            if (std::string_view(option) == "--scan") {
                EXPECT_NE(outcome.out.find("pip Wheel Cache: Zero KB\n"), std::string::npos)
                    << outcome.out;
            }
        }
    }
}

TEST_F(ScanReport, ReportsTheEligibleBytesOfEachTarget) {
    using zuz::test::cacheRoot;
    const std::string ae = cacheRoot(CacheTarget::afterEffects) + "24.0/Disk Cache - X.noindex/0a/";
    const std::string xcode = cacheRoot(CacheTarget::xcode) + "ABC/";
    const std::string pip = cacheRoot(CacheTarget::pip) + "aa/bb/cc/" + zuz::test::wheelLeaf + "/";
    const uint64_t aeBytes = allocated(home.writeFile(ae + "a.aecache", 300000)) +
                             allocated(home.writeFile(ae + "b.aecache", 1000));
    home.writeFile(ae + "young.aecache", 50000, 6);
    home.writeFile(xcode + "x.PCM", 50000);
    const uint64_t pipBytes = allocated(home.writeFile(pip + "x.whl", 2500000));
    home.writeFile(pip + ".x.whl", 50000);

    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--scan"}, {"--health", "--scan"}, {"--scan", "--verbose"}}) {
        const Outcome outcome = run(arguments, environmentWithHome(home.path()));
        const std::string expected = line("After Effects Disk Cache", aeBytes) +
                                     line(xcodeName, 0) + line("pip Wheel Cache", pipBytes);
        ASSERT_TRUE(outcome.out.starts_with(expected)) << outcome.out;
        const std::string rest = outcome.out.substr(expected.size());
        EXPECT_TRUE(rest.starts_with("Free space: ")) << rest;
        EXPECT_EQ(rest.find('\n'), rest.size() - 1) << rest;
        EXPECT_EQ(outcome.err, "");
        EXPECT_EQ(outcome.status, 0);
    }
}

// A further cache gets its line once its root exists, after the first three, in the table's order.
TEST_F(ScanReport, AFurtherCacheIsListedOnceItsRootExists) {
    using zuz::test::cacheRoot;
    const std::string first =
        line("After Effects Disk Cache", 0) + line(xcodeName, 0) + line("pip Wheel Cache", 0);
    home.makeDirs(cacheRoot(CacheTarget::goBuild) + "ab");
    const std::string npm =
        cacheRoot(CacheTarget::npm) + "content-v2/sha512/ab/cd/" + std::string(124, 'e');
    const uint64_t npmBytes = allocated(home.writeFile(npm, 5000));
    const Outcome outcome = run({"--scan"}, environmentWithHome(home.path()));
    const std::string expected = first + line("npm Cache", npmBytes) + line("Go Build Cache", 0);
    ASSERT_TRUE(outcome.out.starts_with(expected)) << outcome.out;
    EXPECT_TRUE(outcome.out.substr(expected.size()).starts_with("Free space: ")) << outcome.out;
    EXPECT_EQ(outcome.status, 0);
}

TEST_F(ScanReport, UnreadableHomeGivesThreeZeroLinesAndNoFreeSpace) {
    const Outcome outcome = run({"--scan"}, environmentWithHome(home.path("missing")));
    EXPECT_EQ(outcome.out, line("After Effects Disk Cache", 0) + line(xcodeName, 0) +
                               line("pip Wheel Cache", 0));
    EXPECT_EQ(outcome.status, 0);
}

// Started by a parent that ignores SIGCHLD, the program still gets its tools' results: every
// health row has the status it has in a normal start.
TEST_F(ScanReport, HealthRowsDoNotDependOnAnIgnoredChildSignal) {
    const auto statuses = [](const std::string& report) {
        std::vector<std::string> rows;
        size_t start = 0;
        for (size_t end; (end = report.find('\n', start)) != std::string::npos; start = end + 1) {
            const std::string row = report.substr(start, end - start);
            rows.push_back(row.substr(0, row.find(" - ")));
        }
        return rows;
    };
    const Outcome normal = run({"--health"}, environmentWithHome(home.path()));
    const Outcome ignoring = run({"--health"}, environmentWithHome(home.path()), true);
    ASSERT_EQ(normal.status, 0);
    ASSERT_EQ(ignoring.status, 0);
    const auto expected = statuses(normal.out);
    ASSERT_EQ(expected.size(), 10u) << normal.out;
    EXPECT_EQ(statuses(ignoring.out), expected) << ignoring.out;
}

} // namespace
