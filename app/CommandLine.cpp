#include "app/CommandLine.h"

#include <algorithm>

namespace zuz {

LaunchMode chooseLaunchMode(std::span<const std::string_view> arguments) {
    auto has = [&](std::string_view option) {
        return std::find(arguments.begin(), arguments.end(), option) != arguments.end();
    };
    if (has("--scan"))
        return LaunchMode::scanReport;
    if (has("--health"))
        return LaunchMode::healthReport;
    const std::span<const std::string_view> options =
        arguments.empty() ? arguments : arguments.subspan(1);
    auto given = [&](std::string_view option) {
        return std::find(options.begin(), options.end(), option) != options.end();
    };
    if (given("--help"))
        return LaunchMode::help;
    if (given("--version"))
        return LaunchMode::version;
    if (given("--put-back")) {
        for (std::string_view argument : options)
            if (argument.starts_with("--") && argument != "--put-back" && argument != "--yes")
                return LaunchMode::usageError;
        return LaunchMode::putBack;
    }
    for (std::string_view argument : options) {
        if (argument.starts_with("--"))
            return LaunchMode::usageError;
    }
    return LaunchMode::window;
}

bool assumesYes(std::span<const std::string_view> arguments) {
    return arguments.size() > 1 &&
           std::find(arguments.begin() + 1, arguments.end(), "--yes") != arguments.end();
}

std::string versionLine() {
    return "zuz-ovizivu " ZUZ_VERSION "\n";
}

} // namespace zuz
