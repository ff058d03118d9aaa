// Moves into the freedesktop.org home trash in batches, so that the cost of making each info file
// durable before its file moves is paid once per batch instead of once per file.
//
// A batch goes in five steps:
// 1. every info file is written unnamed (O_TMPFILE) in info/, with no sync of its own;
// 2. one syncfs on info/ makes all of them durable together, data and inode;
// 3. each claim is told to the observer, and the observer makes the batch's claims durable once;
// 4. per file, in order: the caller proves the file once more (stillProved), its info file is
//    linked to its name, which fails on a taken name as
//    O_EXCL would, then its file is renamed in (RENAME_NOREPLACE) and the arrived entry checked
//    as a single move checks it;
// 5. files/ and info/ are synced once, then the batch's marks are told and made durable once.
// Linking and renaming file by file keeps what a kill can leave to one info file without its
// file, as a single move does; every earlier step leaves nothing under a name. Whatever is out
// of the ordinary for one file (a taken name, a system that cannot link the unnamed file, an
// orphan in files/ under the chosen name) is handed to the single move, which knows the way.
// Where info/ refuses unnamed files the whole batch goes through the single move.

#include "platform/FileIO.h"
#include "platform/Trash.h"
#include "platform/TrashFiles.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zuz::platform {

using namespace trashfiles;

namespace {

std::error_code lastError() {
    return {errno, std::generic_category()};
}

bool isUsableMove(const TrashMove& move) {
    return move.directoryFd >= 0 && !move.name.empty() && move.name != "." && move.name != ".." &&
           move.name.find('/') == std::string::npos && !move.originalPath.empty() &&
           move.originalPath[0] == '/';
}

bool refusesUnnamedFiles(int error) {
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOENT;
}

} // namespace

std::vector<std::error_code> Trash::moveAll(std::span<const TrashMove> moves,
                                            const std::function<bool(size_t)>& stillProved) {
    std::vector<std::error_code> results;
    results.reserve(moves.size());
    const auto proved = [&](const TrashMove& m) {
        return !stillProved || stillProved(static_cast<size_t>(&m - moves.data()));
    };
    // `checked`: proved already, right before.
    const auto moveOne = [&](const TrashMove& m, bool checked) {
        if (!checked && !proved(m)) {
            results.push_back(replacedEntryError());
            return true;
        }
        results.push_back(move(m.directoryFd, m.name, m.originalPath, m.expected));
        return !results.back() || results.back() == replacedEntryError();
    };
    const auto oneByOne = [&](std::span<const TrashMove> rest) {
        for (const TrashMove& m : rest)
            if (!moveOne(m, false))
                break;
        return results;
    };
    if (moves.size() < 2 || noUnnamedFiles_)
        return oneByOne(moves);

    failedDirectory_.clear();
    if (!files_ || !info_) {
        if (auto error = open()) {
            results.push_back(error);
            return results;
        }
    }

    struct Pending {
        const TrashMove* move;
        UniqueFd info;
        TrashClaim claim;
        std::string infoName;
        bool told = false; // its claim went to the observer and is still open there
    };
    std::vector<Pending> batch;
    batch.reserve(moves.size());
    // What the batch could not take: from that move on, moves go one by one, or not at all after
    // an error.
    size_t stop = moves.size();
    std::error_code stopError;
    std::string stopDirectory;
    const auto stopAt = [&](size_t at, std::error_code error, const std::string& directory) {
        stop = at;
        stopError = error;
        stopDirectory = directory;
    };

    // 1. Unnamed info files, written but not synced.
    for (size_t i = 0; i < moves.size(); ++i) {
        const TrashMove& m = moves[i];
        if (!isUsableMove(m)) {
            stopAt(i, std::make_error_code(std::errc::invalid_argument), {});
            break;
        }
        UniqueFd fd(::openat(info_.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
        if (!fd) {
            const int error = errno;
            if (refusesUnnamedFiles(error))
                noUnnamedFiles_ = true;
            // Out of descriptors with some held by this batch: the rest waits for them.
            const bool later = refusesUnnamedFiles(error) ||
                               ((error == EMFILE || error == ENFILE) && !batch.empty());
            stopAt(i, later ? std::error_code() : lastError(), infoPath_);
            break;
        }
        struct stat st;
        if (auto error = writeAll(fd.get(), infoText(m.originalPath))) {
            stopAt(i, error, infoPath_);
            break;
        }
        if (::fstat(fd.get(), &st) != 0) {
            stopAt(i, lastError(), infoPath_);
            break;
        }
        batch.push_back({&m,
                         std::move(fd),
                         TrashClaim{{},
                                    static_cast<uint64_t>(st.st_ino),
                                    {st.st_mtim.tv_sec, st.st_mtim.tv_nsec},
                                    m.originalPath,
                                    m.expected},
                         {}});
    }

    // 2. Durable together: their data and inodes, before any of them is claimed or named.
    if (!batch.empty() && ::syncfs(info_.get()) != 0) {
        failedDirectory_ = infoPath_;
        results.push_back(lastError());
        return results;
    }

    // 3. The claims, each under the next free name known for its file's name (names taken
    // within this batch included), made durable once before any info file takes its name.
    for (size_t i = 0; i < batch.size(); ++i) {
        Pending& p = batch[i];
        unsigned& next = nextSuffix_.try_emplace(p.move->name, 1).first->second;
        p.claim.entry = trashName(p.move->name, next);
        p.infoName = p.claim.entry + std::string(infoSuffix);
        if (next < maximumSuffix)
            ++next;
        if (!observer_)
            continue;
        if (auto error = observer_->claiming(p.claim)) {
            stopAt(i, error, {});
            batch.resize(i);
            break;
        }
        p.told = true;
    }
    if (observer_ && !batch.empty()) {
        if (auto error = observer_->commit(true)) {
            for (const Pending& p : batch)
                observer_->released(p.claim);
            (void)observer_->commit(false);
            failedDirectory_.clear();
            results.push_back(error);
            return results;
        }
    }

    // 4. Named and moved one by one.
    std::vector<const TrashClaim*> moved;
    moved.reserve(batch.size());
    const auto release = [&](Pending& p) {
        if (observer_ && p.told)
            observer_->released(p.claim);
        p.told = false;
    };
    // The info file under its name is ours and goes again, by identity, so that an info file
    // someone else has put under that name meanwhile stays.
    const auto releaseNamed = [&](Pending& p) {
        if (isClaimedInfo(info_.get(), p.infoName, p.claim))
            ::unlinkat(info_.get(), p.infoName.c_str(), 0);
        unsynced_ = true;
        release(p);
    };
    size_t done = 0;
    bool stopped = false;
    for (; done < batch.size() && !stopped; ++done) {
        Pending& p = batch[done];
        const TrashMove& m = *p.move;
        if (!proved(m)) {
            release(p);
            results.push_back(replacedEntryError());
            continue;
        }
        if (auto error = linkUnnamed(p.info.get(), info_.get(), p.infoName)) {
            release(p);
            p.info.reset();
            if (error == std::errc::file_exists || error == std::errc::no_such_file_or_directory) {
                // A taken name, or no way to link an unnamed file: the single move tries the
                // next names, or writes the info file under a hidden name first.
                stopped = !moveOne(m, true);
                continue;
            }
            failedDirectory_ = infoPath_;
            results.push_back(error);
            stopped = true;
            continue;
        }
        p.info.reset();
        if (::renameat2(m.directoryFd, m.name.c_str(), files_.get(), p.claim.entry.c_str(),
                        RENAME_NOREPLACE) != 0) {
            const std::error_code error = lastError();
            releaseNamed(p);
            if (error == std::errc::no_such_file_or_directory) {
                // Taken by another program after the caller's proof: only this file is skipped.
                results.push_back(replacedEntryError());
            } else if (error == std::errc::file_exists) {
                // An orphan in files/ under this name, never overwritten: the next names.
                stopped = !moveOne(m, true);
            } else {
                failedDirectory_ = filesPath_;
                results.push_back(error);
                stopped = true;
            }
            continue;
        }
        unsynced_ = true;
        if (isEntry(files_.get(), p.claim.entry, m.expected)) {
            moved.push_back(&p.claim);
            results.emplace_back();
            continue;
        }
        // Swapped after the caller's proof: it goes back, and its info file with it. Should its
        // old name have been taken meanwhile, it stays here, complete.
        if (::renameat2(files_.get(), p.claim.entry.c_str(), m.directoryFd, m.name.c_str(),
                        RENAME_NOREPLACE) == 0 ||
            isMissing(files_.get(), p.claim.entry))
            releaseNamed(p);
        else
            release(p);
        results.push_back(replacedEntryError());
    }
    // Claims told but never tried: their info files had no name yet.
    for (size_t i = done; i < batch.size(); ++i)
        release(batch[i]);

    // 5. The directories once, then the marks once.
    const std::error_code synced = sync();
    if (observer_) {
        if (!synced)
            for (const TrashClaim* claim : moved)
                observer_->moved(*claim);
        // Unsynced, the moves stay claims, for the next run to settle.
        (void)observer_->commit(true);
    }

    if (stopped)
        return results;
    if (stopError) {
        failedDirectory_ = stopDirectory;
        results.push_back(stopError);
        return results;
    }
    return oneByOne(moves.subspan(std::min(stop, moves.size())));
}

} // namespace zuz::platform
