#include "engine/CleanupSession.h"

#include "platform/StateDirectory.h"

namespace zuz {
namespace {

// A journal's shared lock is only ever kept from a cleanup for the time of one compaction.
constexpr std::chrono::seconds journalWait{10};

bool hasUnmarkedClaims(const std::vector<JournalCleanup>& cleanups, const TrashKey* trash) {
    for (const JournalCleanup& cleanup : cleanups) {
        if (trash && !(cleanup.trash == *trash))
            continue;
        for (const JournalMove& move : cleanup.moves)
            if (move.state == JournalMove::State::claimed)
                return true;
    }
    return false;
}

TrashKey keyOf(const platform::Trash& trash) {
    return {trash.identity().device, trash.identity().inode};
}

} // namespace

CleanupSession::~CleanupSession() {
    if (observing_)
        trash_.observe(nullptr);
    if (journal_)
        (void)journal_->sync();
}

CleanupSession::Start CleanupSession::lock(const std::string& home, std::chrono::milliseconds wait,
                                           bool create) {
    if (platform::openStateDirectory(home, create, state_))
        return Start::failed;
    const platform::UniqueFd runtime = platform::openRuntimeDirectory();
    const TrashKey key = keyOf(trash_);
    const std::string name =
        "cleanup-" + std::to_string(key.device) + "-" + std::to_string(key.inode) + ".lock";
    switch (platform::lockFile(runtime ? runtime.get() : state_.get(), name,
                               platform::LockKind::exclusive, wait, lock_)) {
    case platform::LockOutcome::held:
        break;
    case platform::LockOutcome::busy:
        return Start::busy;
    case platform::LockOutcome::failed:
        return Start::failed;
    }
    journalExclusive_ =
        platform::lockFile(state_.get(), "journal.lock", platform::LockKind::exclusive,
                           std::chrono::milliseconds(0),
                           journalLock_) == platform::LockOutcome::held;
    if (!journalExclusive_ &&
        platform::lockFile(state_.get(), "journal.lock", platform::LockKind::shared, journalWait,
                           journalLock_) != platform::LockOutcome::held)
        return Start::failed;
    return Start::ready;
}

std::error_code CleanupSession::openWriter(JournalWriter::StampOf stampOf) {
    platform::AppendLog log;
    if (auto error = platform::AppendLog::open(state_.get(), journal::fileName, log))
        return error;
    journal_ = std::make_unique<JournalWriter>(std::move(log), std::move(stampOf));
    return {};
}

void CleanupSession::settleClaims(const std::vector<JournalCleanup>& cleanups) {
    const TrashKey key = keyOf(trash_);
    bool settledAny = false;
    for (const JournalCleanup& cleanup : cleanups) {
        if (!(cleanup.trash == key))
            continue;
        for (const JournalMove& move : cleanup.moves) {
            if (move.state != JournalMove::State::claimed)
                continue;
            const platform::TrashClaim claim{
                move.entry,
                move.infoInode,
                move.infoModified,
                move.originalPath,
                {move.stamp.identity.device, move.stamp.identity.inode, {}}};
            const platform::ClaimState state = trash_.settle(claim);
            journal_->settled(cleanup.id, move.sequence, state == platform::ClaimState::moved);
            settledAny = true;
        }
    }
    if (!settledAny)
        return;
    // The removals are durable before the marks that record them.
    (void)trash_.sync();
    (void)journal_->sync();
}

CleanupSession::Start CleanupSession::begin(const std::string& home, platform::Trash& trash,
                                            std::chrono::milliseconds wait,
                                            JournalWriter::StampOf stampOf,
                                            std::unique_ptr<CleanupSession>& out) {
    std::unique_ptr<CleanupSession> session(new CleanupSession(trash));
    if (const Start start = session->lock(home, wait, true); start != Start::ready)
        return start;
    if (session->openWriter(stampOf))
        return Start::failed;
    session->settleClaims(journal::read(session->state_.get()));
    if (session->journalExclusive_) {
        // Room for this cleanup among the kept ones; written as a new file, renamed over.
        const auto lines = platform::readCompleteLines(session->state_.get(), journal::fileName);
        if (lines && journal::parse(*lines).size() >= journal::keptCleanups) {
            session->journal_.reset();
            if (platform::replaceFile(session->state_.get(), journal::fileName,
                                      journal::compacted(*lines, journal::keptCleanups - 1)))
                return Start::failed;
            if (session->openWriter(stampOf))
                return Start::failed;
        }
        if (!platform::shareLock(session->journalLock_.get()))
            return Start::failed;
        session->journalExclusive_ = false;
    }
    if (session->journal_->begin(keyOf(trash)))
        return Start::failed;
    trash.observe(session->journal_.get());
    session->observing_ = true;
    out = std::move(session);
    return Start::ready;
}

CleanupSession::Start CleanupSession::beginPutBack(const std::string& home, platform::Trash& trash,
                                                   std::chrono::milliseconds wait,
                                                   std::unique_ptr<CleanupSession>& out) {
    std::unique_ptr<CleanupSession> session(new CleanupSession(trash));
    if (const Start start = session->lock(home, wait, false); start != Start::ready)
        return start;
    if (session->openWriter({}))
        return Start::failed;
    session->settleClaims(journal::read(session->state_.get()));
    // Compacting is left to the next cleanup; other Trashes' cleanups may write meanwhile.
    if (session->journalExclusive_ && !platform::shareLock(session->journalLock_.get()))
        return Start::failed;
    session->journalExclusive_ = false;
    out = std::move(session);
    return Start::ready;
}

std::vector<JournalCleanup> CleanupSession::journal() const {
    return journal::read(state_.get());
}

void CleanupSession::settle(const std::string& home, std::chrono::milliseconds wait) {
    if (!hasUnmarkedClaims(journal::read(home), nullptr))
        return;
    platform::Trash trash(home);
    if (trash.prepare())
        return;
    std::unique_ptr<CleanupSession> session(new CleanupSession(trash));
    if (session->lock(home, wait, false) != Start::ready || session->openWriter({}))
        return;
    const std::vector<JournalCleanup> cleanups = journal::read(session->state_.get());
    const TrashKey key = keyOf(trash);
    if (hasUnmarkedClaims(cleanups, &key))
        session->settleClaims(cleanups);
}

std::error_code CleanupSession::sync() {
    return journal_ ? journal_->sync() : std::error_code{};
}

} // namespace zuz
