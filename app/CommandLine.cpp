#include "app/CommandLine.h"

#include <algorithm>

namespace zuz {
namespace {

bool isOption(std::string_view argument) {
    return argument.starts_with("--");
}

// Why an option that goes with others stands alone; empty for any other argument.
std::string misplaced(std::string_view argument) {
    if (argument == "--json")
        return "zuz-ovizivu: --json goes with --scan, --health or --list";
    if (argument == "--yes")
        return "zuz-ovizivu: --yes goes with --clean or --put-back";
    return {};
}

} // namespace

std::optional<CacheTarget> targetNamed(std::string_view text, platform::Profile profile) {
    for (CacheTarget target : CacheTarget::allCases()) {
        if (text == target.name(profile) || text == target.shortKey(profile))
            return target;
    }
    return std::nullopt;
}

CommandLineChoice parseCommandLine(std::span<const std::string_view> arguments,
                                   platform::Profile profile) {
    const std::span<const std::string_view> options =
        arguments.empty() ? arguments : arguments.subspan(1);
    auto given = [&](std::string_view option) {
        return std::find(options.begin(), options.end(), option) != options.end();
    };
    auto has = [&](std::string_view option) {
        return std::find(arguments.begin(), arguments.end(), option) != arguments.end();
    };
    CommandLineChoice choice;
    auto usageError = [&](std::string problem) {
        choice = CommandLineChoice{LaunchMode::usageError, false, false, {}, std::move(problem)};
        return choice;
    };

    choice.json = given("--json");
    if (has("--scan")) {
        choice.mode = LaunchMode::scanReport;
        return choice;
    }
    if (has("--health")) {
        choice.mode = LaunchMode::healthReport;
        return choice;
    }
    choice.json = false;
    if (given("--help")) {
        choice.mode = LaunchMode::help;
        return choice;
    }
    if (given("--version")) {
        choice.mode = LaunchMode::version;
        return choice;
    }

    if (given("--put-back")) {
        for (std::string_view argument : options) {
            if (isOption(argument) && argument != "--put-back" && argument != "--yes")
                return usageError(misplaced(argument));
        }
        choice.mode = LaunchMode::putBack;
        choice.yes = given("--yes");
        return choice;
    }

    if (given("--list") || given("--clean")) {
        const bool list = given("--list");
        const std::string_view taken = list ? "--json" : "--yes";
        for (std::string_view argument : options) {
            if (isOption(argument) && argument != "--list" && argument != "--clean" &&
                argument != taken)
                return usageError(misplaced(argument));
        }
        if (list) {
            choice.mode = LaunchMode::listReport;
            choice.json = given("--json");
            return choice;
        }
        const auto clean = std::find(options.begin(), options.end(), "--clean");
        for (auto it = clean + 1; it != options.end(); ++it) {
            if (isOption(*it))
                continue;
            const auto target = targetNamed(*it, profile);
            if (!target)
                return usageError("zuz-ovizivu: no cache is called \"" + std::string(*it) +
                                  "\"; --scan names them");
            if (std::find(choice.caches.begin(), choice.caches.end(), *target) ==
                choice.caches.end())
                choice.caches.push_back(*target);
        }
        if (choice.caches.empty())
            return usageError("zuz-ovizivu: --clean needs the caches to clean, e.g. --clean pip");
        const auto all = CacheTarget::allCases();
        std::sort(choice.caches.begin(), choice.caches.end(), [&](CacheTarget a, CacheTarget b) {
            return std::find(all.begin(), all.end(), a) < std::find(all.begin(), all.end(), b);
        });
        choice.mode = LaunchMode::clean;
        choice.yes = given("--yes");
        return choice;
    }

    for (std::string_view argument : options) {
        if (isOption(argument))
            return usageError(misplaced(argument));
    }
    return choice;
}

LaunchMode chooseLaunchMode(std::span<const std::string_view> arguments) {
    return parseCommandLine(arguments).mode;
}

std::string helpText(platform::Profile profile) {
    std::string keys;
    for (CacheTarget target : CacheTarget::allCases())
        keys += (keys.empty() ? "" : ", ") + std::string(target.shortKey(profile));
    std::string text(detail::helpTemplate);
    text.replace(text.find("@KEYS@"), 6, keys);
    return text;
}

std::string versionLine() {
    return "zuz-ovizivu " ZUZ_VERSION "\n";
}

} // namespace zuz
