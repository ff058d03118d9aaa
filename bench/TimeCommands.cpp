// zuz-bench-time [--rounds N] [--warmup N] -- LABEL COMMAND [ARG...] [-- LABEL COMMAND ...]
//
// Runs the commands in turn, one round after another, rotating which goes first so that none
// always profits from the one before it, and prints one line per command:
//   LABEL  median-ms  min-ms  max-ms  peak-resident-KiB
// The commands' standard output goes to /dev/null; their standard error stays. Warm-up rounds
// fill the caches and are not counted. Exits 1 when any run fails.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

struct Command {
    std::string label;
    std::vector<std::string> argv;
    std::vector<double> milliseconds;
    long peakKiB = 0;
};

double now() {
    timespec t;
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// One run; false when it could not start or did not exit with status 0.
bool runOnce(Command& command, double& elapsed) {
    std::vector<char*> argv;
    for (std::string& argument : command.argv)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const double start = now();
    const int error = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        std::fprintf(stderr, "%s: cannot start %s: %s\n", command.label.c_str(), argv[0],
                     std::strerror(error));
        return false;
    }
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    elapsed = now() - start;
    command.peakKiB = std::max(command.peakKiB, usage.ru_maxrss);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s: %s failed (status %d)\n", command.label.c_str(), argv[0], status);
        return false;
    }
    return true;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv) {
    int rounds = 11;
    int warmup = 2;
    std::vector<Command> commands;
    int i = 1;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
            rounds = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--warmup") == 0 && i + 1 < argc)
            warmup = std::atoi(argv[++i]);
        else
            break;
    }
    for (; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) {
            commands.emplace_back();
            continue;
        }
        if (commands.empty())
            break;
        if (commands.back().label.empty())
            commands.back().label = argv[i];
        else
            commands.back().argv.emplace_back(argv[i]);
    }
    std::erase_if(commands, [](const Command& c) { return c.argv.empty(); });
    if (commands.empty() || rounds < 1 || warmup < 0) {
        std::fprintf(stderr,
                     "usage: %s [--rounds N] [--warmup N] -- LABEL COMMAND [ARG...] [-- ...]\n",
                     argv[0]);
        return 2;
    }
    bool ok = true;
    for (int round = 0; round < warmup + rounds; ++round) {
        for (size_t k = 0; k < commands.size(); ++k) {
            Command& command = commands[(k + static_cast<size_t>(round)) % commands.size()];
            double elapsed = 0;
            ok = runOnce(command, elapsed) && ok;
            if (round >= warmup)
                command.milliseconds.push_back(elapsed);
        }
    }
    for (const Command& command : commands) {
        const auto [low, high] =
            std::minmax_element(command.milliseconds.begin(), command.milliseconds.end());
        std::printf("%s\t%.3f\t%.3f\t%.3f\t%ld\n", command.label.c_str(),
                    median(command.milliseconds), *low, *high, command.peakKiB);
    }
    return ok ? 0 : 1;
}
