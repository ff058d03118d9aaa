#include "app/Listing.h"

#include "platform/Text.h"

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
    for (const ScanResult& result : results) {
        const std::string name(result.target.name());
        const std::string root = rootPath(home, result.target).value_or("");
        text.clear();
        text.reserve(result.candidates.size() * (name.size() + root.size() + 120));
        for (const CacheCandidate& candidate : result.candidates) {
            text += name;
            text += '\t';
            text += std::to_string(candidate.bytes);
            text += '\t';
            text += localIsoTime(candidate.stamp.modifiedSeconds);
            text += '\t';
            text += platform::percentEncoded(root + "/" + pathBelowRoot(candidate));
            text += '\n';
        }
        text += name + '\t' + std::to_string(result.bytes()) + "\ttotal\t" +
                std::to_string(result.candidates.size()) + " files" +
                (result.limited ? " (partial)" : "") + '\n';
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
}

} // namespace zuz
