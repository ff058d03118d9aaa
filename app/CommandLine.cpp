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
    for (size_t i = 1; i < arguments.size(); ++i) {
        if (arguments[i].starts_with("--"))
            return LaunchMode::usageError;
    }
    return LaunchMode::window;
}

} // namespace zuz
