#include "app/CommandLine.h"
#include "app/HomeNote.h"
#include "app/PutBackCommand.h"
#include "app/Reports.h"
#include "app/WindowLoader.h"
#include "engine/PutBack.h"
#include "platform/Process.h"

#include <cerrno>
#include <csignal>
#include <iostream>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

// The usage line goes straight to the descriptor: nothing is buffered, nothing reaches stdout.
[[noreturn]] void exitWithUsage() {
    std::string_view rest = zuz::usageLine;
    while (!rest.empty()) {
        const ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        rest.remove_prefix(static_cast<size_t>(n));
    }
    ::_exit(2);
}

// A report whose sizes are zero only because of who runs it, or of the home it was given, says
// so on standard error.
void noteScanRefusal(const zuz::platform::ResolvedHome& home) {
    std::string note(zuz::scanRefusalNote(::getuid(), ::geteuid()));
    if (note.empty())
        note = zuz::homeRefusalNote(home);
    if (!note.empty())
        std::cerr << note << '\n' << std::flush;
}

// Dispositions set to "ignore" survive exec. A parent that ignores SIGCHLD would make every tool
// this program starts be reaped by the kernel, so that no wait could see its status and every
// tool result would be lost; it goes back to the default before any tool runs.
void restoreChildSignal() {
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    sigemptyset(&defaults.sa_mask);
    ::sigaction(SIGCHLD, &defaults, nullptr);
}

// The scan's records for a report, kept until the process ends: the exit releases them at once,
// where freeing each of a hundred thousand small allocations took a seventh of the report.
const std::vector<zuz::ScanResult>& scanForReport(const zuz::CacheCleaner& cleaner) {
    static const auto* results = new std::vector<zuz::ScanResult>(cleaner.scan());
    return *results;
}

} // namespace

int main(int argc, char** argv) {
    // Before anything opens a descriptor: see platform/Process.h.
    zuz::platform::openClosedStandardDescriptors();
    restoreChildSignal();
    const std::vector<std::string_view> arguments(argv, argv + argc);
    const zuz::LaunchMode mode = zuz::chooseLaunchMode(arguments);
    // Before any part of the program reads the home.
    zuz::platform::ResolvedHome home;
    if (mode == zuz::LaunchMode::scanReport || mode == zuz::LaunchMode::healthReport ||
        mode == zuz::LaunchMode::putBack || mode == zuz::LaunchMode::window)
        home = zuz::useResolvedHome();
    switch (mode) {
    case zuz::LaunchMode::scanReport: {
        const zuz::CacheCleaner cleaner;
        zuz::printScanReport(std::cout, scanForReport(cleaner), cleaner);
        std::cout.flush();
        noteScanRefusal(home);
        return 0;
    }
    case zuz::LaunchMode::healthReport: {
        const zuz::CacheCleaner cleaner;
        zuz::printHealthReport(std::cout, scanForReport(cleaner), cleaner, zuz::HealthMonitor());
        std::cout.flush();
        noteScanRefusal(home);
        return 0;
    }
    case zuz::LaunchMode::putBack:
        return zuz::runPutBack(zuz::PutBack(), zuz::assumesYes(arguments),
                               ::isatty(STDIN_FILENO) == 1, std::cin, std::cout, std::cerr);
    case zuz::LaunchMode::help:
        std::cout << zuz::helpText << std::flush;
        return std::cout ? 0 : 1;
    case zuz::LaunchMode::version:
        std::cout << zuz::versionLine() << std::flush;
        return std::cout ? 0 : 1;
    case zuz::LaunchMode::usageError:
        exitWithUsage();
    case zuz::LaunchMode::window:
        return zuz::runWindowModule(argc, argv);
    }
    return 0;
}
