#pragma once

#include "platform/UniqueFd.h"

#include <string>
#include <sys/types.h>
#include <system_error>
#include <unordered_map>

namespace zuz::platform {

// The user's Trash, kept open for a series of moves. On Linux this is the freedesktop.org home
// trash, $XDG_DATA_HOME/Trash (when XDG_DATA_HOME is set and absolute), else
// <home>/.local/share/Trash, with its `files` and `info` directories. They are opened (and created
// when missing) on the first move and then held, so later moves do not resolve them again.
//
// A move never copies and never deletes: on failure the file stays where it was and the Trash
// holds no trace of it.
class Trash {
public:
    // The Trash of the user whose home directory is platform::homeDirectory().
    Trash();
    // The Trash of a user whose home directory is `home` (XDG_DATA_HOME still takes precedence).
    explicit Trash(std::string home);

    Trash(Trash&&) noexcept = default;
    Trash& operator=(Trash&&) noexcept = default;

    // Moves the entry at `absolutePath` (not following a final symbolic link) into the Trash.
    // Empty error code on success. A Trash that cannot be opened fails this move; the next
    // move tries to open it again.
    std::error_code move(const std::string& absolutePath);

private:
    std::error_code open();

    std::string home_;
    UniqueFd files_;
    UniqueFd info_;
    // Next collision suffix to try per name, so trashing many files of one name stays linear.
    std::unordered_map<std::string, unsigned> nextSuffix_;
};

// Moves one file to the user's Trash through a Trash opened for this move alone.
// Empty error code on success.
std::error_code moveToTrash(const std::string& absolutePath);

} // namespace zuz::platform
