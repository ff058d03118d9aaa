#include "app/CommandLine.h"
#include "app/Reports.h"
#include "app/Window.h"

#include <iostream>
#include <string_view>
#include <unistd.h>
#include <vector>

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
        ::write(STDERR_FILENO, zuz::usageLine.data(), zuz::usageLine.size());
        return 2;
    case zuz::LaunchMode::window:
        return zuz::runWindow(argc, argv);
    }
    return 0;
}
