#pragma once

#include "engine/CacheCleaner.h"

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace zuz {

// Where --clean talks: its report and question on `out`, the cleaner's messages and its reasons
// on `err`; the answer comes from `answer` (a line, or nothing at its end), asked only when
// `terminal` says the input is one.
struct CleanConversation {
    std::ostream& out;
    std::ostream& err;
    std::function<bool()> terminal;
    std::function<std::optional<std::string>()> answer;
};

// Exit statuses of --clean.
inline constexpr int cleanMovedAll = 0;
inline constexpr int cleanFailed = 1; // declined, not asked, refused, or a move failed
inline constexpr int cleanSkippedSome = 3;

// "Move N files (SIZE) to the Trash? [y/N] ".
std::string cleanQuestion(const std::vector<ScanResult>& results);
// Whether an answer to the question is yes: "y" or "yes", in any case, blanks around.
bool isYes(std::string_view answer);

// Scans `caches` with `cleaner`, prints their --scan lines, asks (unless `yes`), moves their
// candidates to the Trash with the window's cleaner and prints the window's outcome line.
// `refusal` is why scans find nothing (root, a refused home), or empty.
int runClean(const CacheCleaner& cleaner, const std::vector<CacheTarget>& caches, bool yes,
             std::string_view refusal, const CleanConversation& talk);

} // namespace zuz
