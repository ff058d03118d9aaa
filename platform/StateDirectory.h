#pragma once

#include "platform/UniqueFd.h"

#include <chrono>
#include <string>
#include <system_error>

namespace zuz::platform {

// The program's own directories for what outlives one run: the state directory (the journal of
// moves) and the runtime directory (locks that last as long as the session).

// On Linux $XDG_STATE_HOME/zuz-ovizivu when XDG_STATE_HOME is set and absolute, else
// <home>/.local/state/zuz-ovizivu; on the Mac <home>/Library/Application Support/Quorvalent Zuz
// Ovizivu.
std::string stateDirectoryPath(const std::string& home);

// Opens the state directory. Levels below the home directory (or below XDG_STATE_HOME, which is
// taken as given) are opened without following symbolic links and must be the user's; the
// program's own directory must also be writable by no one else. With `create`, missing levels
// are made with mode 0700; without it a missing level is no_such_file_or_directory.
std::error_code openStateDirectory(const std::string& home, bool create, UniqueFd& out);

// <$XDG_RUNTIME_DIR>/zuz-ovizivu, created when missing, when XDG_RUNTIME_DIR is absolute and
// names a directory of the user's that no one else may write; else an invalid descriptor.
UniqueFd openRuntimeDirectory();

enum class LockOutcome { held, busy, failed };
enum class LockKind { exclusive, shared };

// Takes a flock on the file `name` inside `dirFd` (made with mode 0600 when missing; a symbolic
// link or another owner's file there is refused), trying again until `wait` has passed. On
// `held`, `out` keeps the lock until it is closed.
LockOutcome lockFile(int dirFd, const std::string& name, LockKind kind,
                     std::chrono::milliseconds wait, UniqueFd& out);

// Turns the exclusive lock held on `fd` into a shared one.
bool shareLock(int fd);

} // namespace zuz::platform
