#include "system/CommandOutput.h"

#include "platform/Process.h"
#include "support/TempHome.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <signal.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using zuz::CommandOutput::read;
using zuz::CommandOutput::readWithin;
using namespace std::chrono_literals;

namespace {

// A folder of fake tools, each a small shell script.
class FakeTools : public ::testing::Test {
protected:
    std::string tool(const std::string& name, const std::string& body) const {
        const std::string path = dir_.path(name);
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        ::chmod(path.c_str(), 0755);
        return path;
    }
    std::string file(const std::string& name) const { return dir_.path(name); }

    // The pid a tool wrote to `name`, waiting briefly for it to appear.
    pid_t pidFrom(const std::string& name) const {
        for (int i = 0; i < 200; ++i) {
            std::ifstream in(file(name));
            pid_t pid = 0;
            if (in >> pid && pid > 0)
                return pid;
            std::this_thread::sleep_for(10ms);
        }
        return 0;
    }

    zuz::test::TempDir dir_{"zuz-tools"};
};

// Neither running nor a zombie: kill(pid, 0) still succeeds on an unreaped zombie.
bool gone(pid_t pid) {
    return ::kill(pid, 0) == -1 && errno == ESRCH;
}

TEST_F(FakeTools, OutputAndExitStatusDecideTheResult) {
    struct Case {
        const char* body;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"exit 0", std::string()}, // empty text, not absent
        {"printf 'Version 1\\n'; exit 1", std::nullopt},
        {"printf '  padded \\n\\n'", std::string("  padded \n\n")}, // nothing trimmed
        {"printf 'only errors\\n' >&2", std::string()},
        {"printf 'caf\\303\\251 \\000 end'", std::string("caf\xC3\xA9 \0 end", 11)},
        {"printf 'ok\\377\\n'", std::nullopt},       // not UTF-8
        {"printf 'half \\303'", std::nullopt},       // truncated sequence
        {"printf 'x'; kill -TERM $$", std::nullopt}, // ended by a signal
    };
    for (const Case& c : cases)
        EXPECT_EQ(read(tool("t", c.body), {}), c.expected) << c.body;
}

TEST_F(FakeTools, ArgumentsReachTheToolUntouched) {
    const std::string path = tool("args", "printf '%s|' \"$0\" \"$@\"");
    EXPECT_EQ(read(path, {"a b", "$HOME", "*", "", ";echo x"}), path + "|a b|$HOME|*||;echo x|");
}

TEST_F(FakeTools, ToolsThatCannotStartGiveNothing) {
    const std::string plain = file("not-executable");
    std::ofstream(plain) << "#!/bin/sh\necho hi\n";
    EXPECT_EQ(read(file("missing"), {}), std::nullopt);
    EXPECT_EQ(read(plain, {}), std::nullopt);
    EXPECT_EQ(read(dir_.path(), {}), std::nullopt);
}

TEST_F(FakeTools, OutputUpToOneMebibyteIsAccepted) {
    const std::string exact = tool("exact", "head -c 1048576 /dev/zero | tr '\\0' a");
    const std::optional<std::string> output = read(exact, {});
    ASSERT_TRUE(output);
    EXPECT_EQ(output->size(), 1048576u);
    EXPECT_EQ(output->find_first_not_of('a'), std::string::npos);

    EXPECT_EQ(read(tool("over", "head -c 1048577 /dev/zero | tr '\\0' a"), {}), std::nullopt);
}

// With no time limit to speak of, only the output cap can end these calls (a hang is left to
// ctest's timeout).
constexpr auto noLimit = std::chrono::hours(1);
// Short, so the limit is reached at once; the tools would run far longer.
constexpr auto shortLimit = 200ms;

TEST_F(FakeTools, EndlessOutputStopsAtTheCapAndTheToolIsReaped) {
    const std::string path = tool("endless", "echo $$ > " + file("pid") + "; exec yes");
    EXPECT_EQ(readWithin(path, {}, noLimit), std::nullopt);
    EXPECT_TRUE(gone(pidFrom("pid")));
}

// Tools still running at the limit give nothing and are ended and reaped, however they try to
// stay: each would otherwise have ended with status 0 and its output.
TEST_F(FakeTools, ToolsRunningAtTheLimitAreStoppedAndReaped) {
    struct Case {
        const char* name;
        std::string body;
    };
    const Case cases[] = {
        {"hanging", "printf partial; exec sleep 30"},
        // An ignored signal stays ignored across exec, so sleep itself ignores SIGTERM.
        {"ignoring termination", "trap '' TERM; printf partial; exec sleep 30"},
        {"closing its output but running on", "printf done; exec sleep 30 >&-"},
    };
    for (const Case& c : cases) {
        const std::string pidFile = file(std::string("pid-") + c.name[0]);
        const std::string path = tool("t", "echo $$ > " + pidFile + "; " + c.body);
        EXPECT_EQ(readWithin(path, {}, shortLimit), std::nullopt) << c.name;
        // No child of this process is left, running or unreaped. (Under load the limit may come
        // before the tool has written its pid; then there is no pid to look at.)
        errno = 0;
        EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << c.name;
        EXPECT_EQ(errno, ECHILD) << c.name;
        std::ifstream written(pidFile);
        pid_t pid = 0;
        if (written >> pid && pid > 0) {
            EXPECT_TRUE(gone(pid)) << c.name;
        }
    }
}

TEST_F(FakeTools, BackgroundChildHoldingTheOutputGivesNothingAtTheLimit) {
    const std::string path = tool("forker", "sleep 30 & echo $! > " + file("pid") + "; echo hi");
    EXPECT_EQ(readWithin(path, {}, shortLimit), std::nullopt); // output never closed in time
    if (pid_t grandchild = pidFrom("pid"))
        ::kill(grandchild, SIGKILL);
}

// The tool's end is the end of the call: its background child, which holds no output, is not
// waited for (waiting would reach the limit and give nothing).
TEST_F(FakeTools, BackgroundChildWithoutTheOutputIsNotWaitedFor) {
    const std::string path =
        tool("detacher", "sleep 30 >/dev/null & echo $! > " + file("pid") + "; echo hi");
    EXPECT_EQ(read(path, {}), "hi\n");
    if (pid_t grandchild = pidFrom("pid"))
        ::kill(grandchild, SIGKILL);
}

TEST_F(FakeTools, ChildGetsOnlyStandardDescriptors) {
    // Descriptors this process holds without close-on-exec must not reach the tool.
    const int leaky[] = {::open("/dev/null", O_RDONLY), ::open("/dev/null", O_RDONLY)};
    // ls opens its own listing at the lowest free number, 3, when nothing else was passed on.
    const std::optional<std::string> output =
        read(tool("fds", "readlink /proc/self/fd/2; exec ls /proc/self/fd"), {});
    for (int fd : leaky)
        ::close(fd);
    EXPECT_EQ(output, "/dev/null\n0\n1\n2\n3\n");
}

TEST_F(FakeTools, ChildStartsWithNoBlockedSignalsAndDefaultSigpipe) {
    sigset_t blocked, previous;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &blocked, &previous);
    struct sigaction ignore = {}, old = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &old);

    const std::optional<std::string> output =
        read(tool("signals", "exec grep -E '^Sig(Blk|Ign):' /proc/self/status"), {});

    sigaction(SIGPIPE, &old, nullptr);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ASSERT_TRUE(output);
    std::istringstream lines(*output);
    std::string label;
    unsigned long long blk = ~0ull, ign = ~0ull;
    lines >> label >> std::hex >> blk >> label >> ign;
    EXPECT_EQ(blk, 0u);
    EXPECT_EQ(ign & (1ull << (SIGPIPE - 1)), 0u);
}

TEST_F(FakeTools, RepeatedCallsLeaveNoChildren) {
    const std::string path = tool("quick", "echo $$");
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(read(path, {}));
    errno = 0;
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

} // namespace

namespace {

// Sets or clears variables of this process's environment for the life of the object.
class ScopedEnvironment {
public:
    explicit ScopedEnvironment(const std::vector<std::pair<std::string, const char*>>& values) {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name.c_str());
            saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            if (value)
                ::setenv(name.c_str(), value, 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    ~ScopedEnvironment() {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A tool gets a UTF-8 locale when the caller has none, and the caller's own otherwise.
TEST(ToolEnvironment, UTF8LocaleOnlyWhenTheCallerHasNone) {
    struct Case {
        const char* what;
        const char* lang;
        const char* lcAll;
        const char* lcCtype;
        std::string expected; // LC_ALL and LANG as the tool sees them
    };
    const Case cases[] = {
        {"no locale at all", nullptr, nullptr, nullptr, "C.UTF-8|"},
        {"empty values count as unset", "", "", "", "C.UTF-8|"},
        {"LANG", "de_DE.UTF-8", nullptr, nullptr, "|de_DE.UTF-8"},
        {"LC_ALL", nullptr, "fr_FR.UTF-8", nullptr, "fr_FR.UTF-8|"},
        {"LC_CTYPE", nullptr, nullptr, "C.UTF-8", "|"},
    };
    for (const Case& c : cases) {
        const ScopedEnvironment environment(
            {{"LANG", c.lang}, {"LC_ALL", c.lcAll}, {"LC_CTYPE", c.lcCtype}});
        EXPECT_EQ(read("/bin/sh", {"-c", "printf '%s|%s' \"$LC_ALL\" \"$LANG\""}), c.expected)
            << c.what;
    }
}

// Started with standard input closed, the program's own next descriptor would take number 0,
// and a tool would get it (here the pipe's read end, closed on exec, so none at all).
TEST(ToolEnvironment, ClosedStandardInputIsOpenedOnDevNull) {
    int result[2];
    ASSERT_EQ(::pipe(result), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(result[0]);
        ::close(STDIN_FILENO);
        zuz::platform::openClosedStandardDescriptors();
        const auto input = read("/bin/readlink", {"/proc/self/fd/0"});
        const std::string text = input ? *input : "no input\n";
        [[maybe_unused]] const ssize_t written = ::write(result[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(result[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = ::read(result[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    ::close(result[0]);
    ::waitpid(pid, nullptr, 0);
    EXPECT_EQ(text, "/dev/null\n");
}

} // namespace
