#pragma once

#include "platform/UniqueFd.h"

#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace zuz::platform {

// A file of lines that only ever grows, as the Trash's info files are written: lines are added
// on an O_APPEND descriptor, synced in batches, and never rewritten in place. Read back, a last
// line without its newline (a write cut short by a kill or a crash) is left out. The file is
// only ever replaced whole (replaceFile): a new file synced, then renamed over the old one.
class AppendLog {
public:
    AppendLog() = default;
    AppendLog(AppendLog&&) noexcept = default;
    AppendLog& operator=(AppendLog&&) noexcept = default;

    // Opens `name` in `dirFd`, made with mode 0600 when missing; a symbolic link, a file of
    // another owner or with a second link is refused. A torn last line is closed off first, so
    // that it cannot run into the next line added.
    static std::error_code open(int dirFd, const std::string& name, AppendLog& out);

    bool isOpen() const { return static_cast<bool>(fd_); }

    // Queues whole lines, each ending in a newline, for the next flush().
    void add(std::string_view lines) { pending_ += lines; }
    // Writes what was queued, in a single write where the system allows.
    std::error_code flush();
    // flush(), then makes everything written so far durable; nothing to do when nothing was
    // written since the last sync.
    std::error_code sync();

private:
    UniqueFd fd_;
    std::string pending_;
    bool unsynced_ = false;
};

// The complete lines of `name` in `dirFd`, without their newlines; nothing when it cannot be
// read (missing, a link, another owner's).
std::optional<std::vector<std::string>> readCompleteLines(int dirFd, const std::string& name);

// Replaces `name` in `dirFd` by a file that holds `text`: written and synced under a temporary
// name, renamed over the old one, and the directory synced. Readers see the old file or the new
// one, never a part.
std::error_code replaceFile(int dirFd, const std::string& name, std::string_view text);

} // namespace zuz::platform
