#pragma once

#include "engine/Journal.h"
#include "platform/UniqueFd.h"

#include <chrono>
#include <memory>
#include <string>
#include <system_error>

namespace zuz {

// What a cleanup holds for its whole run: the lock that lets one cleanup at a time move into a
// Trash, and the journal its moves are recorded in.
//
// The lock is a flock on a file of the program's own, cleanup-DEVICE-INODE.lock after the Trash
// directory, in the runtime directory (else the state directory; platform/StateDirectory.h). The
// journal's own lock, journal.lock in the state directory, is held shared by every running
// cleanup and taken exclusively only to compact the journal, which no running cleanup then
// writes.
class CleanupSession {
public:
    enum class Start { ready, busy, failed };

    CleanupSession(const CleanupSession&) = delete;
    CleanupSession& operator=(const CleanupSession&) = delete;
    // Syncs the journal and stops observing the Trash.
    ~CleanupSession();

    // For `trash`, opened already: takes its cleanup lock, waiting up to `wait` for another
    // cleanup to end (`busy` after that), opens the journal of `home`'s user, settles every claim
    // that earlier runs into this Trash left unmarked, compacts the journal when no other cleanup
    // writes it, and starts this cleanup's record. While `out` lives, `trash` tells the journal
    // of every claim.
    static Start begin(const std::string& home, platform::Trash& trash,
                       std::chrono::milliseconds wait, JournalWriter::StampOf stampOf,
                       std::unique_ptr<CleanupSession>& out);

    // For a Put Back out of `trash`, opened already: the same lock and settling as begin(), and
    // a writer for the journal, without starting a cleanup's record or observing the Trash.
    static Start beginPutBack(const std::string& home, platform::Trash& trash,
                              std::chrono::milliseconds wait, std::unique_ptr<CleanupSession>& out);
    // The journal as it stands now, read under the lock.
    std::vector<JournalCleanup> journal() const;
    JournalWriter& writer() { return *journal_; }

    // Settles, as begin() does, without starting a cleanup; nothing when the journal has no
    // unmarked claim or another cleanup still holds the lock after `wait`.
    static void settle(const std::string& home, std::chrono::milliseconds wait);

    // Makes the records so far durable, after the Trash's own sync.
    std::error_code sync();

private:
    explicit CleanupSession(platform::Trash& trash) : trash_(trash) {}

    // The cleanup lock and the journal's shared lock, and a writer for the journal; the
    // journal compacted first when `compact` and no one else holds the journal.
    Start lock(const std::string& home, std::chrono::milliseconds wait, bool create);
    // Marks every unmarked claim of this Trash in the journal, as the Trash settles it.
    void settleClaims(const std::vector<JournalCleanup>& cleanups);
    std::error_code openWriter(JournalWriter::StampOf stampOf);

    platform::Trash& trash_;
    platform::UniqueFd state_;
    platform::UniqueFd lock_;
    platform::UniqueFd journalLock_;
    bool journalExclusive_ = false;
    std::unique_ptr<JournalWriter> journal_;
    bool observing_ = false;
};

} // namespace zuz
