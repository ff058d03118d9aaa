// macOS: the system's own move to the Trash, behind the same interface as Trash.cpp (the
// freedesktop.org trash), which macOS builds leave out. Not built on Linux. The system's call
// does not record the file for Finder's Put Back (only Finder's own delete does).
//
// The system moves by URL, so the held directory is turned back into a path right before the
// call (fcntl F_GETPATH) and the entry is checked through that path to be the proved one. Between
// that check and the system's own rename someone who may write a directory on that path could
// swap it; the caller proves the chain of directories just before, so for the cache trees that is
// only the user. What arrived in the Trash is checked once more, by the URL the system gives
// back: an entry that is not the proved one goes back where it came from.

#include "platform/Trash.h"

#include "platform/System.h"

#import <Foundation/Foundation.h>

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <sys/param.h>
#include <sys/stat.h>

namespace zuz::platform {
namespace {

std::error_code errorFrom(int code) {
    return {code, std::generic_category()};
}

bool isEntry(const struct stat& st, ExpectedEntry expected) {
    if (static_cast<DeviceNumber>(st.st_dev) != expected.device ||
        static_cast<uint64_t>(st.st_ino) != expected.inode)
        return false;
    if (!expected.content)
        return true;
    return st.st_nlink == 1 && static_cast<int64_t>(st.st_size) == expected.content->size &&
           st.st_mtimespec.tv_sec == expected.content->modified.seconds &&
           st.st_mtimespec.tv_nsec == expected.content->modified.nanos;
}

} // namespace

std::error_code replacedEntryError() {
    return errorFrom(ESTALE);
}

Trash::Trash() = default;

// `home` is not used: the system's Trash is always the logged-in user's ~/.Trash.
Trash::Trash(std::string home) : home_(std::move(home)) {}
Trash::Trash(std::string home, std::optional<uint32_t>) : home_(std::move(home)) {}

Trash::~Trash() = default;

std::error_code Trash::open() {
    return {};
}

std::error_code Trash::move(int directoryFd, const std::string& name,
                            const std::string& originalPath, ExpectedEntry expected) {
    (void)originalPath; // the system records where the file came from itself
    if (directoryFd < 0 || name.empty() || name == "." || name == ".." ||
        name.find('/') != std::string::npos)
        return errorFrom(EINVAL);
    char directory[MAXPATHLEN];
    if (::fcntl(directoryFd, F_GETPATH, directory) == -1)
        return errorFrom(errno);
    std::string path(directory);
    if (path.empty() || path[0] != '/')
        return errorFrom(ENOENT);
    if (path.back() != '/')
        path += '/';
    path += name;

    // The path must still lead to the proved entry, both ways: through the held directory and
    // from the root.
    struct stat held {};
    struct stat resolved {};
    if (::fstatat(directoryFd, name.c_str(), &held, AT_SYMLINK_NOFOLLOW) != 0 ||
        !isEntry(held, expected))
        return replacedEntryError();
    if (::lstat(path.c_str(), &resolved) != 0 || !isEntry(resolved, expected))
        return replacedEntryError();

    @autoreleasepool {
        // A path the system cannot represent gives nil, and a nil URL would raise inside
        // trashItemAtURL:, ending the program on the worker thread.
        NSURL* url = [NSURL fileURLWithFileSystemRepresentation:path.c_str()
                                                    isDirectory:NO
                                                  relativeToURL:nil];
        if (url == nil)
            return errorFrom(EINVAL);
        // The system picks the entry's name; the record keeps the name the file had.
        const TrashClaim claim{name, 0, {}, path, expected};
        if (observer_) {
            if (auto error = observer_->claiming(claim))
                return error;
        }
        NSError* error = nil;
        NSURL* arrived = nil;
        if (![[NSFileManager defaultManager] trashItemAtURL:url
                                           resultingItemURL:&arrived
                                                      error:&error]) {
            if (observer_)
                observer_->released(claim);
            // The error's text is never shown; only failure matters to the caller.
            return std::make_error_code(std::errc::io_error);
        }
        // Moved, but the system did not say where: there is nothing to check or put back.
        const char* arrivedPath = arrived == nil ? nullptr : [arrived fileSystemRepresentation];
        struct stat moved {};
        if (arrivedPath == nullptr || (::lstat(arrivedPath, &moved) == 0 && isEntry(moved, expected))) {
            if (observer_)
                observer_->moved(claim);
            return {};
        }
        // Swapped after the check: back under its old name in the held directory (renamex_np's
        // form relative to a directory, so no path is resolved again), never over an entry that
        // took that name meanwhile (then it stays in the Trash). Either way it is not ours.
        ::renameatx_np(AT_FDCWD, arrivedPath, directoryFd, name.c_str(), RENAME_EXCL);
        if (observer_)
            observer_->released(claim);
        return replacedEntryError();
    }
}

// The system's move has no cheaper way for many files: one by one.
std::vector<std::error_code> Trash::moveAll(std::span<const TrashMove> moves,
                                            const std::function<bool(size_t)>& stillProved) {
    std::vector<std::error_code> results;
    for (const TrashMove& m : moves) {
        if (stillProved && !stillProved(results.size())) {
            results.push_back(replacedEntryError());
            continue;
        }
        results.push_back(move(m.directoryFd, m.name, m.originalPath, m.expected));
        if (results.back() && results.back() != replacedEntryError())
            break;
    }
    return results;
}

std::error_code Trash::prepare() {
    const std::string trash = homeDirectory() + "/.Trash";
    struct stat st {};
    if (::lstat(trash.c_str(), &st) != 0)
        return errorFrom(errno);
    identity_ = {static_cast<DeviceNumber>(st.st_dev), static_cast<uint64_t>(st.st_ino), {}};
    return {};
}

// The system writes no info files of ours: there is nothing to take back.
ClaimState Trash::settle(const TrashClaim&) {
    return ClaimState::absent;
}

namespace {

// ~/.Trash, held for one look or one move back.
UniqueFd openSystemTrash() {
    const std::string trash = homeDirectory() + "/.Trash";
    return UniqueFd(::open(trash.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

bool isUsableEntry(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

bool holdsEntry(int trashFd, const std::string& entry, const ExpectedEntry& expected) {
    struct stat st {};
    return ::fstatat(trashFd, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           isEntry(st, expected);
}

} // namespace

// The journal keeps the name the file had; the system keeps that name in ~/.Trash unless it was
// taken there, and the identity tells a file of the same name apart.
bool Trash::holds(const TrashClaim& claim) const {
    const UniqueFd trash = openSystemTrash();
    return trash && isUsableEntry(claim.entry) && holdsEntry(trash.get(), claim.entry, claim.expected);
}

PutBackState Trash::putBack(const TrashClaim& claim, int directoryFd, const std::string& name) {
    const UniqueFd trash = openSystemTrash();
    if (!trash || !isUsableEntry(claim.entry))
        return PutBackState::failed;
    if (!holdsEntry(trash.get(), claim.entry, claim.expected))
        return PutBackState::notInTrash;
    if (directoryFd < 0 || !isUsableEntry(name))
        return PutBackState::failed;
    // renamex_np's form relative to directories: nothing is resolved again, nothing replaced.
    if (::renameatx_np(trash.get(), claim.entry.c_str(), directoryFd, name.c_str(), RENAME_EXCL) !=
        0) {
        if (errno == EEXIST)
            return PutBackState::nameTaken;
        return errno == ENOENT ? PutBackState::notInTrash : PutBackState::failed;
    }
    struct stat arrived {};
    if (::fstatat(directoryFd, name.c_str(), &arrived, AT_SYMLINK_NOFOLLOW) != 0 ||
        !isEntry(arrived, claim.expected)) {
        ::renameatx_np(directoryFd, name.c_str(), trash.get(), claim.entry.c_str(), RENAME_EXCL);
        return PutBackState::notInTrash;
    }
    return PutBackState::putBack;
}

// The system's Trash makes its own moves durable.
std::error_code Trash::sync() {
    unsynced_ = false;
    return {};
}

} // namespace zuz::platform
