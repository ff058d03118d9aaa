#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zuz {

// Runs a system tool and hands back its whole standard output, or nothing when anything went
// wrong. Every call returns within about its time limit (four seconds), however the tool
// behaves.
namespace CommandOutput {

inline constexpr std::chrono::milliseconds timeLimit = std::chrono::seconds(4);

// `executable` is an absolute path; `arguments` exclude the program name. The text comes back
// exactly as written, and only when the tool ended with status 0 within `limit`, wrote at most
// 1 MiB and wrote valid UTF-8. A tool still running at the limit is ended (SIGTERM, then
// SIGKILL after a short grace) and reaped.
std::optional<std::string> readWithin(const std::string& executable,
                                      const std::vector<std::string>& arguments,
                                      std::chrono::milliseconds limit);

// readWithin() at `timeLimit`.
std::optional<std::string> read(const std::string& executable,
                                const std::vector<std::string>& arguments);

} // namespace CommandOutput

// The shape of `CommandOutput::read`, for callers that take a substitute in tests.
using CommandRunner = std::function<std::optional<std::string>(
    const std::string& executable, const std::vector<std::string>& arguments)>;

} // namespace zuz
