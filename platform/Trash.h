#pragma once

#include "platform/FileStatus.h"
#include "platform/UniqueFd.h"

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <system_error>
#include <unordered_map>

namespace zuz::platform {

// The entry a caller has proved, by identity: a move takes it or nothing.
struct ExpectedEntry {
    DeviceNumber device = 0;
    uint64_t inode = 0;
    // What the caller's last status of it said, when it has one: the entry taken must then also
    // have a single link, this size and this modification time. (Its change time is left out:
    // the rename itself sets it.)
    struct Content {
        int64_t size = 0;
        Timestamp modified;
    };
    std::optional<Content> content;
};

// Why a Trash directory was refused, as an error of its own.
enum class TrashRefusal { otherOwner = 1, othersMayWrite };

inline const std::error_category& trashRefusalCategory() {
    struct Category : std::error_category {
        const char* name() const noexcept override { return "trash"; }
        std::string message(int value) const override {
            return value == static_cast<int>(TrashRefusal::otherOwner) ? "Owned by another user"
                                                                       : "Others may write to it";
        }
    };
    static const Category category;
    return category;
}

inline std::error_code make_error_code(TrashRefusal refusal) {
    return {static_cast<int>(refusal), trashRefusalCategory()};
}

// What Trash::move gives when the entry it took was not the expected one (someone swapped it in
// after the caller's proof). The entry has been put back where it was, unless its name there was
// taken again meanwhile; then it stays in the Trash with a complete info file.
std::error_code replacedEntryError();

// The user's Trash, kept open for a series of moves. On Linux this is the freedesktop.org home
// trash, $XDG_DATA_HOME/Trash (when XDG_DATA_HOME is set and absolute), else
// <home>/.local/share/Trash, with its `files` and `info` directories. They are opened (and created
// when missing) on the first move and then held, so later moves do not resolve them again. Each
// of them (and `.local` and `share`) must be the user's, and no one else may write it
// (platform::Owner::guards, with the user's private group).
// On the Mac it is the system's Trash of the logged-in user, whatever `home` says.
//
// A move never copies and never deletes: on failure the file stays where it was and the Trash
// holds no trace of it.
class Trash {
public:
    // The Trash of the user whose home directory is platform::homeDirectory().
    Trash();
    // The Trash of a user whose home directory is `home` (XDG_DATA_HOME still takes precedence).
    // The user's private group is looked up when the Trash is first opened.
    explicit Trash(std::string home);
    // The same, with the private group already looked up for this run (nothing: none).
    Trash(std::string home, std::optional<uint32_t> privateGroup);

    Trash(Trash&&) noexcept = default;
    Trash& operator=(Trash&&) noexcept = default;
    // Syncs what moved since the last sync().
    ~Trash();

    // Moves the entry `name` of the held directory `directoryFd` into the Trash, without
    // resolving any path: what moves is what the caller proved, or nothing. `originalPath` (the
    // absolute path the caller reached it by) goes into the info file. `expected` is checked on
    // the entry the move took. Empty error code on success. A Trash that cannot be opened fails
    // this move; the next move tries to open it again.
    std::error_code move(int directoryFd, const std::string& name, const std::string& originalPath,
                         ExpectedEntry expected);

    // Makes the moves so far durable: syncs `files` and `info` once, not per file. Nothing to do
    // when nothing moved since the last call.
    std::error_code sync();

    // The directory of the Trash that the last failed move concerns, as an absolute path; empty
    // when none is known.
    const std::string& failedDirectory() const { return failedDirectory_; }

private:
    std::error_code open();

    std::string home_;
    std::optional<std::optional<uint32_t>> privateGroup_; // unset: not looked up yet
    std::string failedDirectory_;
    std::string filesPath_;
    std::string infoPath_;
    UniqueFd files_;
    UniqueFd info_;
    // When this Trash was made: an info file of ours older than that, without its file, is a
    // leftover of an earlier run that ended before its move.
    Timestamp started_;
    bool unsynced_ = false;
    // Next collision suffix to try per name, so trashing many files of one name stays linear.
    std::unordered_map<std::string, unsigned> nextSuffix_;
};

} // namespace zuz::platform

template <> struct std::is_error_code_enum<zuz::platform::TrashRefusal> : std::true_type {};
