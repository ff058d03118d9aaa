#pragma once

// The journal of moves: for every file a cleanup moves to the Trash, a record written before the
// move (the Trash entry's name, the original path, the identity the cleanup proved) and a mark
// once it has moved or been given up. It lets the next run settle what a run that ended in the
// middle left in the Trash, and tells later features which entries each cleanup moved.
//
// One file, <state directory>/moves.journal (platform/StateDirectory.h), of text lines, each
// whole in itself; fields are separated by spaces, and names and paths are percent-encoded so
// that they hold no space, newline or "%":
//
//   cleanup ID TRASH-DEVICE TRASH-INODE STARTED-SECONDS
//   claim ID SEQUENCE ENTRY INFO-INODE INFO-MTIME-S INFO-MTIME-NS
//         DEVICE INODE SIZE MTIME-S MTIME-NS CTIME-S CTIME-NS PATH      (one line)
//   moved ID SEQUENCE
//   released ID SEQUENCE
//   returned ID SEQUENCE
//   kept ID SEQUENCE
//
// A claim is written before its info file takes the entry's name; `moved` follows once the
// proved file is in Trash/files, `released` once nothing of it is there (the name was taken, the
// file was gone or swapped, or a later run removed the info file it left). A Put Back marks each
// moved entry it dealt with: `returned` once the file is back in its place, `kept` when it was
// not put back (no longer in the Trash, its name taken, its directory refused), so that no later
// Put Back tries it again. Lines of several
// cleanups may interleave; each names its cleanup. Lines that do not parse, a torn last line
// among them, are left out. The file is appended to and synced in batches, never rewritten in
// place; it is compacted to the latest `keptCleanups` cleanups by writing a new file and renaming
// it over the old one. Deleting it loses nothing in the Trash: only leftovers of a killed run can
// then no longer be settled.

#include "engine/ScanRecords.h"
#include "platform/AppendLog.h"
#include "platform/Trash.h"

#include <cstdint>
#include <functional>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

namespace zuz {

// The Trash a cleanup moved into, by identity of its directory.
struct TrashKey {
    platform::DeviceNumber device = 0;
    uint64_t inode = 0;
    friend bool operator==(const TrashKey&, const TrashKey&) = default;
};

// One entry name a cleanup claimed in the Trash.
struct JournalMove {
    enum class State {
        claimed,  // no mark: the run ended before it knew, or is still running
        moved,    // the proved file went into the Trash under `entry`
        released, // nothing of it is in the Trash
    };
    uint64_t sequence = 0;
    std::string entry; // the name in Trash/files
    std::string originalPath;
    uint64_t infoInode = 0; // and modification time: the info file written for it
    platform::Timestamp infoModified;
    FileStamp stamp; // the identity the cleanup proved
    State state = State::claimed;
    // What a Put Back did with a moved entry.
    enum class Return { none, returned, kept };
    Return putBack = Return::none;
};

// One cleanup as its journal has it.
struct JournalCleanup {
    std::string id;
    TrashKey trash;
    int64_t startedSeconds = 0;
    std::vector<JournalMove> moves; // in the order claimed

    // The entries that moved, in the order they moved.
    std::vector<const JournalMove*> movedEntries() const;
};

namespace journal {

inline constexpr const char* fileName = "moves.journal";
// The journal is compacted to this many cleanups, the newest.
inline constexpr size_t keptCleanups = 20;

// The cleanups of a journal's complete lines, oldest first.
std::vector<JournalCleanup> parse(const std::vector<std::string>& lines);
// The journal in the state directory `stateDirFd`; empty when there is none.
std::vector<JournalCleanup> read(int stateDirFd);
// The journal of the user whose home directory is `home`, read without creating anything.
std::vector<JournalCleanup> read(const std::string& home);
// The newest cleanup into `trash`, or nullptr.
const JournalCleanup* latest(const std::vector<JournalCleanup>& cleanups, const TrashKey& trash);

// The lines of the cleanups to keep: all lines of the newest `keep` cleanups, in their order.
std::string compacted(const std::vector<std::string>& lines, size_t keep);

} // namespace journal

// Writes the journal's lines for one cleanup, as the observer of its Trash. The record of a claim
// is written before the claim takes effect; marks and records are queued and written together
// by each flush, so that a caller may claim several names before one write (and one sync).
class JournalWriter : public platform::TrashObserver {
public:
    // The whole stamp the cleanup proved for the entry the Trash is about to move.
    using StampOf = std::function<FileStamp(const platform::ExpectedEntry&)>;

    JournalWriter(platform::AppendLog log, StampOf stampOf);

    // Starts the record of this cleanup.
    std::error_code begin(const TrashKey& trash);
    const std::string& id() const { return id_; }

    std::error_code claiming(const platform::TrashClaim& claim) override;
    void moved(const platform::TrashClaim& claim) override;
    void released(const platform::TrashClaim& claim) override;
    // Writes what was queued; `durable`: syncs it too.
    std::error_code commit(bool durable) override;

    // The mark for a claim of an earlier cleanup, once settled.
    void settled(const std::string& cleanupId, uint64_t sequence, bool moved);
    // The mark of a Put Back for a moved entry, written at once.
    std::error_code putBack(const std::string& cleanupId, uint64_t sequence, bool returned);

    std::error_code flush() { return log_.flush(); }
    std::error_code sync() { return log_.sync(); }

private:
    void mark(const platform::TrashClaim& claim, const char* kind);

    platform::AppendLog log_;
    StampOf stampOf_;
    std::string id_;
    uint64_t nextSequence_ = 1;
    std::unordered_map<std::string, uint64_t> open_; // entry -> sequence of its unmarked claim
};

} // namespace zuz
