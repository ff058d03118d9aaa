// CommandOutput::read against the least a program can do for the same result: posix_spawn with
// standard output on a pipe and standard error on /dev/null, blocking reads to the end, waitpid.
#include "system/CommandOutput.h"

#include <array>
#include <benchmark/benchmark.h>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

const std::vector<std::string> psArguments = {"-axww", "-o", "comm="};

std::optional<std::string> bareRead(const std::string& executable,
                                    const std::vector<std::string>& arguments) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv = {const_cast<char*>(executable.c_str())};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int error =
        ::posix_spawn(&pid, executable.c_str(), &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    std::string output;
    if (error == 0) {
        std::array<char, 8192> buffer;
        ssize_t n;
        while ((n = ::read(ends[0], buffer.data(), buffer.size())) > 0 || (n < 0 && errno == EINTR))
            output.append(buffer.data(), static_cast<size_t>(std::max<ssize_t>(n, 0)));
    }
    ::close(ends[0]);
    int status = 0;
    if (error != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return std::nullopt;
    return output;
}

template <auto Read> void run(benchmark::State& state, const char* tool, bool ps) {
    const std::vector<std::string> arguments = ps ? psArguments : std::vector<std::string>{};
    for (auto _ : state) {
        std::optional<std::string> output = Read(tool, arguments);
        if (!output) {
            state.SkipWithError("the tool gave no output");
            break;
        }
        benchmark::DoNotOptimize(output);
    }
}

void commandOutputTrue(benchmark::State& state) {
    run<zuz::CommandOutput::read>(state, "/bin/true", false);
}
void bareSpawnTrue(benchmark::State& state) {
    run<bareRead>(state, "/bin/true", false);
}
void commandOutputPs(benchmark::State& state) {
    run<zuz::CommandOutput::read>(state, "/bin/ps", true);
}
void bareSpawnPs(benchmark::State& state) {
    run<bareRead>(state, "/bin/ps", true);
}

// A tool that hangs ignoring SIGTERM, as the attack suite's do: the call ends at the runner's
// limit, the figure the attack suite leaves to here.
void commandOutputHang(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(
            zuz::CommandOutput::read("/bin/sh", {"-c", "trap '' TERM; exec sleep 30"}));
}

// Interleaved pairs, so that a change in the machine's load hits both sides alike.
BENCHMARK(bareSpawnTrue)->Name("runner/bare/true")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(commandOutputTrue)
    ->Name("runner/CommandOutput/true")
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(bareSpawnPs)->Name("runner/bare/ps")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(commandOutputPs)
    ->Name("runner/CommandOutput/ps")
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(commandOutputHang)
    ->Name("runner/CommandOutput/hang")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(1);

} // namespace

BENCHMARK_MAIN();
