#pragma once

#include "platform/FileStatus.h"
#include "platform/UniqueFd.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <sys/types.h>
#include <system_error>
#include <unordered_map>
#include <vector>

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
// after the caller's proof), or when the entry was gone by the time of the rename (another
// program moved it first). A swapped entry has been put back where it was, unless its name there
// was taken again meanwhile; then it stays in the Trash with a complete info file. Either way the
// caller skips this one file.
std::error_code replacedEntryError();

// One entry name a move claims in the Trash, told to a TrashObserver.
struct TrashClaim {
    std::string entry; // the name in files/; the info file is entry + ".trashinfo"
    // The info file written for it: with its modification time, what no one else's info file
    // under that name will have, even where inode numbers are soon used again.
    uint64_t infoInode{};
    Timestamp infoModified;
    std::string originalPath;
    ExpectedEntry expected;
};

// Told of every claim, so that a record of each move can be kept outside the Trash and a run
// that ended in the middle be settled later (Trash::settle).
class TrashObserver {
public:
    virtual ~TrashObserver() = default;
    // Before the info file takes the claimed name, and so before the file moves. An error gives
    // this move up with nothing in the Trash.
    virtual std::error_code claiming(const TrashClaim& claim) = 0;
    // The proved file is in files/ under `claim.entry`, its info file beside it.
    virtual void moved(const TrashClaim& claim) = 0;
    // Nothing of the proved file is in the Trash under `claim.entry`, and the info file written
    // for it is gone again.
    virtual void released(const TrashClaim& claim) = 0;
    // What was told so far is to be written now, and when `durable`, to be made durable as
    // well. An error when a batch's claims cannot be made durable gives that batch up.
    virtual std::error_code commit(bool durable) {
        (void)durable;
        return {};
    }
};

// One move of a batch (Trash::moveAll), with the arguments of Trash::move.
struct TrashMove {
    int directoryFd = -1;
    std::string name;
    std::string originalPath;
    ExpectedEntry expected;
};

// What Trash::settle found for a claim whose run ended before it was marked.
enum class ClaimState {
    moved,   // the file is in files/: the entry is kept
    removed, // the file never arrived: the info file of the claim was removed
    absent,  // neither the file nor the claim's info file is there
};

// What Trash::putBack did with one entry.
enum class PutBackState {
    putBack,    // the claimed file is back under its name, and its info file is gone
    notInTrash, // the claimed file is no longer in files/ (emptied, restored, replaced)
    nameTaken,  // its original name is taken: it stays in the Trash
    failed,     // the rename failed otherwise: it stays in the Trash
};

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

    // The moves of `moves`, in order, each as move() would make it and with its checks, but with
    // the cost of durability shared by the batch: on Linux the info files are written unnamed,
    // made durable together, their claims told and made durable once, and only then each info
    // file is linked to its name and its file renamed in; the directories and the marks are
    // synced once at the end. One error code per move tried: after the first error other than
    // replacedEntryError() the rest are not tried, so the result may be shorter than `moves`.
    // `stillProved(i)`, when given, is asked right before the `i`th file is named and moved;
    // false skips that file alone with replacedEntryError(), nothing of it left in the Trash.
    // On the Mac the moves are made one by one.
    std::vector<std::error_code> moveAll(std::span<const TrashMove> moves,
                                         const std::function<bool(size_t)>& stillProved = {});

    // Makes the moves so far durable: syncs `files` and `info` once, not per file. Nothing to do
    // when nothing moved since the last call.
    std::error_code sync();

    // The directory of the Trash that the last failed move concerns, as an absolute path; empty
    // when none is known.
    const std::string& failedDirectory() const { return failedDirectory_; }

    // Opens the Trash now rather than on the first move; `identity` is then the Trash directory's,
    // for what is kept once per Trash (the cleanup lock).
    std::error_code prepare();
    const ExpectedEntry& identity() const { return identity_; }

    // Every claim from now on is told to `observer` (nullptr: none); it must outlive the moves.
    void observe(TrashObserver* observer) { observer_ = observer; }

    // Settles a claim of a run that ended before it was marked, under the cleanup lock: an entry
    // whose file is the claimed one is kept; otherwise the claim's own info file (this inode and
    // modification time, this user's, naming this path) is removed. Nothing else in the Trash is
    // touched.
    ClaimState settle(const TrashClaim& claim);

    // Whether files/ still holds the claimed file under `claim.entry` (`claim.expected`, its
    // content included).
    bool holds(const TrashClaim& claim) const;
    // Moves the claimed file from files/ back to the entry `name` of the held directory
    // `directoryFd`, never over an entry that has that name, and removes the claim's own info
    // file (as settle() recognises it). A file that is not the claimed one stays in the Trash,
    // and so does the claimed one when its name is taken. Under the cleanup lock.
    PutBackState putBack(const TrashClaim& claim, int directoryFd, const std::string& name);

private:
    std::error_code open();

    std::string home_;
    std::optional<std::optional<uint32_t>> privateGroup_; // unset: not looked up yet
    std::string failedDirectory_;
    std::string filesPath_;
    std::string infoPath_;
    UniqueFd files_;
    UniqueFd info_;
    ExpectedEntry identity_;
    TrashObserver* observer_ = nullptr;
    bool unsynced_ = false;
    // The info directory refused an unnamed file once: moves go one by one from then on.
    [[maybe_unused]] bool noUnnamedFiles_ = false; // not on the Mac
    // Next collision suffix to try per name, so trashing many files of one name stays linear.
    std::unordered_map<std::string, unsigned> nextSuffix_;
};

} // namespace zuz::platform

template <> struct std::is_error_code_enum<zuz::platform::TrashRefusal> : std::true_type {};
