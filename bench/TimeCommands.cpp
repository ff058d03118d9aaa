// zuz-bench-time [--rounds N] [--warmup N] [--raw FILE] [--cold] [--user UID:GID]
//                [--quiet SECONDS] [--shuffle]
//                -- LABEL COMMAND [ARG...] [-- LABEL COMMAND ...]
//
// Runs the commands in turn, one round after another, rotating which goes first so that none
// always profits from the one before it (--shuffle: in a new random order every round), and
// prints one line per command:
//   LABEL  median-ms  min-ms  max-ms  peak-resident-KiB  median-cpu-ms
// CPU time is user plus system time of the command and all its threads. --raw writes every
// counted run as "LABEL ROUND MS CPU-MS", for ratios taken round by round. The commands' standard
// output goes to /dev/null; their standard error stays. Warm-up rounds fill the caches and are
// not counted. --cold writes back dirty data once, then drops the page, dentry and inode caches
// (echo 3 > /proc/sys/vm/drop_caches) before every run, and needs root; --user runs the
// commands under that user and group ID (for root, whom the scanner refuses). --quiet sleeps
// that long before every run, as a user who clicks a button after a pause: sleeping workers and
// halted processors then start cold, as they do for that user. Exits 1 when any run fails.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <random>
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
    std::vector<double> cpuMilliseconds;
    long peakKiB = 0;
};

struct Settings {
    bool cold = false;
    bool asUser = false;
    double quietSeconds = 0;
    uid_t uid = 0;
    gid_t gid = 0;
};

double milliseconds(const timeval& time) {
    return static_cast<double>(time.tv_sec) * 1e3 + static_cast<double>(time.tv_usec) / 1e3;
}

bool dropCaches() {
    std::ofstream out("/proc/sys/vm/drop_caches");
    out << "3\n";
    out.flush();
    return static_cast<bool>(out);
}

// Under another user the child must change its IDs before exec, which posix_spawn cannot do.
pid_t startAs(const Settings& settings, char** argv) {
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0 || ::dup2(null, STDOUT_FILENO) < 0)
        ::_exit(126);
    if (::setgroups(0, nullptr) != 0 || ::setgid(settings.gid) != 0 || ::setuid(settings.uid) != 0)
        ::_exit(126);
    ::execvp(argv[0], argv);
    ::_exit(127);
}

double now() {
    timespec t;
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// One run; false when it could not start or did not exit with status 0.
bool runOnce(Command& command, const Settings& settings, double& elapsed, double& cpu) {
    std::vector<char*> argv;
    for (std::string& argument : command.argv)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (settings.cold && !dropCaches()) {
        std::fprintf(stderr, "cannot drop the caches: %s\n", std::strerror(errno));
        return false;
    }
    if (settings.quietSeconds > 0) {
        const double whole = static_cast<double>(static_cast<long>(settings.quietSeconds));
        timespec pause{static_cast<time_t>(whole),
                       static_cast<long>((settings.quietSeconds - whole) * 1e9)};
        while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
        }
    }
    const double start = now();
    int error = 0;
    if (settings.asUser) {
        pid = startAs(settings, argv.data());
        error = pid < 0 ? errno : 0;
    } else {
        error = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    }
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
    cpu = milliseconds(usage.ru_utime) + milliseconds(usage.ru_stime);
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
    std::string raw;
    bool shuffle = false;
    Settings settings;
    std::vector<Command> commands;
    int i = 1;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
            rounds = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--warmup") == 0 && i + 1 < argc)
            warmup = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--raw") == 0 && i + 1 < argc)
            raw = argv[++i];
        else if (std::strcmp(argv[i], "--cold") == 0)
            settings.cold = true;
        else if (std::strcmp(argv[i], "--quiet") == 0 && i + 1 < argc)
            settings.quietSeconds = std::atof(argv[++i]);
        else if (std::strcmp(argv[i], "--shuffle") == 0)
            shuffle = true;
        else if (std::strcmp(argv[i], "--user") == 0 && i + 1 < argc) {
            unsigned long uid = 0, gid = 0;
            if (std::sscanf(argv[++i], "%lu:%lu", &uid, &gid) != 2)
                break;
            settings.asUser = true;
            settings.uid = static_cast<uid_t>(uid);
            settings.gid = static_cast<gid_t>(gid);
        } else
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
                     "usage: %s [--rounds N] [--warmup N] [--raw FILE] [--cold] [--user UID:GID] "
                     "[--quiet SECONDS] [--shuffle] -- LABEL COMMAND [ARG...] [-- ...]\n",
                     argv[0]);
        return 2;
    }
    if (settings.cold)
        ::sync();
    std::FILE* rawFile = raw.empty() ? nullptr : std::fopen(raw.c_str(), "w");
    bool ok = true;
    std::vector<size_t> order(commands.size());
    std::mt19937 random(std::random_device{}());
    for (int round = 0; round < warmup + rounds; ++round) {
        for (size_t k = 0; k < order.size(); ++k)
            order[k] = (k + static_cast<size_t>(round)) % commands.size();
        if (shuffle)
            std::shuffle(order.begin(), order.end(), random);
        for (const size_t k : order) {
            Command& command = commands[k];
            double elapsed = 0;
            double cpu = 0;
            ok = runOnce(command, settings, elapsed, cpu) && ok;
            if (round < warmup)
                continue;
            command.milliseconds.push_back(elapsed);
            command.cpuMilliseconds.push_back(cpu);
            if (rawFile)
                std::fprintf(rawFile, "%s\t%d\t%.3f\t%.3f\n", command.label.c_str(), round - warmup,
                             elapsed, cpu);
        }
    }
    if (rawFile)
        std::fclose(rawFile);
    for (const Command& command : commands) {
        const auto [low, high] =
            std::minmax_element(command.milliseconds.begin(), command.milliseconds.end());
        std::printf("%s\t%.3f\t%.3f\t%.3f\t%ld\t%.3f\n", command.label.c_str(),
                    median(command.milliseconds), *low, *high, command.peakKiB,
                    median(command.cpuMilliseconds));
    }
    return ok ? 0 : 1;
}
