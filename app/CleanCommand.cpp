#include "app/CleanCommand.h"

#include "app/Presentation.h"
#include "app/Reports.h"
#include "platform/ByteCount.h"
#include "platform/Text.h"

namespace zuz {

std::string cleanQuestion(const std::vector<ScanResult>& results) {
    size_t files = 0;
    uint64_t bytes = 0;
    for (const ScanResult& result : results) {
        files += result.candidates.size();
        bytes += result.bytes();
    }
    return "Move " + std::to_string(files) + (files == 1 ? " file (" : " files (") +
           platform::formatByteCount(bytes) + ") to the Trash? [y/N] ";
}

bool isYes(std::string_view answer) {
    const std::string word = platform::lowercased(platform::trimmed(answer));
    return word == "y" || word == "yes";
}

int runClean(const CacheCleaner& cleaner, const std::vector<CacheTarget>& caches, bool yes,
             std::string_view refusal, const CleanConversation& talk) {
    if (!refusal.empty()) {
        talk.err << refusal << "; nothing moved\n" << std::flush;
        return cleanFailed;
    }
    const platform::Owner owner = cleaner.owner();
    std::vector<ScanResult> results;
    size_t files = 0;
    for (CacheTarget target : caches) {
        results.push_back(cleaner.scan(target, owner));
        results.back().selected = true;
        files += results.back().candidates.size();
        talk.out << scanReportLine(results.back()) << '\n';
    }
    talk.out << std::flush;

    if (files > 0 && !yes) {
        if (!talk.terminal || !talk.terminal()) {
            talk.err << "zuz-ovizivu: nothing moved: no terminal to ask on; add --yes to move "
                        "without asking\n"
                     << std::flush;
            return cleanFailed;
        }
        talk.out << cleanQuestion(results) << std::flush;
        const std::optional<std::string> answer = talk.answer ? talk.answer() : std::nullopt;
        if (!answer)
            talk.out << '\n';
        if (!answer || !isYes(*answer)) {
            talk.out << "Nothing moved.\n" << std::flush;
            return cleanFailed;
        }
    }

    const CleanupResult outcome = cleaner.clean(results, [&](const std::string& message) {
        talk.err << message << '\n' << std::flush;
    });
    talk.out << cleanupOutcomeText(outcome) << '\n' << std::flush;
    // Another cleanup holding the Trash moved nothing of this one: a failure, not a skip.
    if (outcome.failed || outcome.anotherCleanupRunning)
        return cleanFailed;
    return outcome.skipped > 0 ? cleanSkippedSome : cleanMovedAll;
}

} // namespace zuz
