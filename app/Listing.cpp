#include "app/Listing.h"

#include "platform/Text.h"

#include <climits>
#include <ctime>

namespace zuz {

std::string localIsoTime(int64_t seconds) {
    const auto time = static_cast<std::time_t>(seconds);
    std::tm local{};
    char text[40] = "";
    if (::localtime_r(&time, &local))
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

void LocalIsoTimes::append(std::string& out, int64_t seconds) {
    const int64_t hour = seconds >= 0 ? seconds / 3600 : -((-seconds + 3599) / 3600);
    if (hour != hour_) {
        hour_ = hour;
        std::tm first{}, last{};
        const auto start = static_cast<std::time_t>(hour * 3600);
        const auto end = static_cast<std::time_t>(hour * 3600 + 3599);
        // A zone whose offset changes within the hour (or has no whole-minute offset) is asked
        // for every time.
        uniform_ = ::localtime_r(&start, &first) && ::localtime_r(&end, &last) &&
                   first.tm_gmtoff == last.tm_gmtoff && first.tm_gmtoff % 60 == 0 &&
                   first.tm_min == 0 && first.tm_sec == 0;
        prefix_.clear();
        if (uniform_) {
            char text[40] = "";
            std::strftime(text, sizeof text, "%Y-%m-%dT%H:", &first);
            prefix_ = text;
        }
    }
    if (!uniform_) {
        out += localIsoTime(seconds);
        return;
    }
    const int64_t within = seconds - hour * 3600;
    const auto minute = static_cast<int>(within / 60), second = static_cast<int>(within % 60);
    out += prefix_;
    out.push_back(char('0' + minute / 10));
    out.push_back(char('0' + minute % 10));
    out.push_back(':');
    out.push_back(char('0' + second / 10));
    out.push_back(char('0' + second % 10));
}

std::string pathBelowRoot(const CacheCandidate& candidate) {
    std::string path;
    for (const std::string& component : candidate.components) {
        if (!path.empty())
            path.push_back('/');
        path += component;
    }
    return path;
}

std::optional<std::string> rootPath(const std::string& home, CacheTarget target) {
    const auto components = target.root(home);
    if (!components)
        return std::nullopt;
    std::string path = home;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    for (const std::string& component : *components)
        path += "/" + component;
    return path;
}

void printListReport(std::ostream& out, const std::vector<ScanResult>& results,
                     const std::string& home) {
    // One buffer per target: ninety thousand lines through the stream one by one cost more
    // than the scan.
    std::string text;
    LocalIsoTimes times;
    for (const ScanResult& result : results) {
        const std::string name(result.target.name());
        const std::string root =
            platform::percentEncoded(rootPath(home, result.target).value_or(""));
        text.clear();
        text.reserve(result.candidates.size() * (name.size() + root.size() + 120));
        for (const CacheCandidate& candidate : result.candidates) {
            text += name;
            text += '\t';
            text += std::to_string(candidate.bytes);
            text += '\t';
            times.append(text, candidate.stamp.modifiedSeconds);
            text += '\t';
            text += root;
            for (const std::string& component : candidate.components) {
                text += '/';
                platform::appendPercentEncoded(text, component);
            }
            text += '\n';
        }
        text += name + '\t' + std::to_string(result.bytes()) + "\ttotal\t" +
                std::to_string(result.candidates.size()) + " files" +
                (result.limited ? " (partial)" : "") + '\n';
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
}

} // namespace zuz
