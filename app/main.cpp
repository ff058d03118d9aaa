#include "app/CleanCommand.h"
#include "app/CommandLine.h"
#include "app/HomeNote.h"
#include "app/JsonReports.h"
#include "app/Listing.h"
#include "app/PutBackCommand.h"
#include "app/Reports.h"
#include "app/ScanTotal.h"
#include "app/WindowLoader.h"
#include "engine/PutBack.h"
#include "platform/Process.h"

#include <cerrno>
#include <csignal>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

// The usage line goes straight to the descriptor: nothing is buffered, nothing reaches stdout.
// `problem` is a one-line reason; empty for the usage line.
[[noreturn]] void exitWithUsage(const std::string& problem) {
    const std::string text = problem.empty() ? std::string(zuz::usageLine) : problem + "\n";
    std::string_view rest = text;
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
std::string scanRefusal(const zuz::platform::ResolvedHome& home) {
    std::string note(zuz::scanRefusalNote(::getuid(), ::geteuid()));
    if (note.empty())
        note = zuz::homeRefusalNote(home);
    return note;
}

void noteScanRefusal(const zuz::platform::ResolvedHome& home) {
    if (const std::string note = scanRefusal(home); !note.empty())
        std::cerr << note << '\n' << std::flush;
}

// A line of the terminal's answer, or nothing at its end.
std::optional<std::string> answerLine() {
    std::string line;
    if (!std::getline(std::cin, line))
        return std::nullopt;
    return line;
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
    const zuz::CommandLineChoice choice = zuz::parseCommandLine(arguments);
    const zuz::LaunchMode mode = choice.mode;
    // Before any part of the program reads the home.
    zuz::platform::ResolvedHome home;
    if (mode != zuz::LaunchMode::help && mode != zuz::LaunchMode::version &&
        mode != zuz::LaunchMode::usageError)
        home = zuz::useResolvedHome();
    switch (mode) {
    case zuz::LaunchMode::scanReport:
    case zuz::LaunchMode::healthReport:
    case zuz::LaunchMode::listReport: {
        // Only the list names each file; the other reports print totals, which a scan can
        // count without keeping a record of every file.
        const zuz::CacheCleaner cleaner(
            {}, zuz::ScanOptions{.totalsOnly = mode != zuz::LaunchMode::listReport});
        const std::vector<zuz::ScanResult>& results = scanForReport(cleaner);
        if (choice.json) {
            zuz::JsonReportParts parts;
            parts.freeSpace = cleaner.availableDiskSpace();
            std::vector<zuz::HealthCheck> rows;
            if (mode == zuz::LaunchMode::healthReport) {
                parts.report = "health";
                rows = zuz::HealthMonitor().checks(
                    parts.freeSpace, zuz::scanTotal(results).value_or(zuz::CacheTotal{}));
                parts.health = &rows;
            } else {
                parts.report = mode == zuz::LaunchMode::listReport ? "list" : "scan";
                parts.candidates = mode == zuz::LaunchMode::listReport;
                parts.home = cleaner.home();
            }
            std::cout << zuz::jsonReport(results, parts);
        } else if (mode == zuz::LaunchMode::scanReport) {
            zuz::printScanReport(std::cout, results, cleaner);
        } else if (mode == zuz::LaunchMode::healthReport) {
            zuz::printHealthReport(std::cout, results, cleaner, zuz::HealthMonitor());
        } else {
            zuz::printListReport(std::cout, results, cleaner.home());
        }
        std::cout.flush();
        noteScanRefusal(home);
        return 0;
    }
    case zuz::LaunchMode::clean: {
        const zuz::CacheCleaner cleaner;
        const zuz::CleanConversation talk{std::cout, std::cerr,
                                          [] { return ::isatty(STDIN_FILENO) == 1; }, answerLine};
        return zuz::runClean(cleaner, choice.caches, choice.yes, scanRefusal(home), talk);
    }
    case zuz::LaunchMode::putBack:
        return zuz::runPutBack(zuz::PutBack(), choice.yes, ::isatty(STDIN_FILENO) == 1, std::cin,
                               std::cout, std::cerr);
    case zuz::LaunchMode::help:
        std::cout << zuz::helpText() << std::flush;
        return std::cout ? 0 : 1;
    case zuz::LaunchMode::version:
        std::cout << zuz::versionLine() << std::flush;
        return std::cout ? 0 : 1;
    case zuz::LaunchMode::usageError:
        exitWithUsage(choice.problem);
    case zuz::LaunchMode::window:
        return zuz::runWindowModule(argc, argv);
    }
    return 0;
}
