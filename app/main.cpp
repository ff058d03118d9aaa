#include "app/CommandLine.h"
#include "app/Reports.h"
#include "app/Window.h"

#include <cerrno>
#include <iostream>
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

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> arguments(argv, argv + argc);
    switch (zuz::chooseLaunchMode(arguments)) {
    case zuz::LaunchMode::scanReport:
        zuz::printScanReport(std::cout, zuz::CacheCleaner());
        std::cout.flush();
        return 0;
    case zuz::LaunchMode::healthReport:
        zuz::printHealthReport(std::cout, zuz::CacheCleaner(), zuz::HealthMonitor());
        std::cout.flush();
        return 0;
    case zuz::LaunchMode::usageError:
        exitWithUsage();
    case zuz::LaunchMode::window:
        return zuz::runWindow(argc, argv);
    }
    return 0;
}
