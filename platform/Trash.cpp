// The freedesktop.org home trash, written on descriptors.
//
// Layout: <data home>/Trash/files/NAME holds the file, <data home>/Trash/info/NAME.trashinfo
// tells where it came from and when. An info file appears whole or not at all: it is written and
// synced where no reader looks (an unnamed O_TMPFILE in info/, or a hidden temporary name where
// the file system has no O_TMPFILE), then linked to its name, which fails on a taken name as
// O_EXCL would. Only then is the file moved. A process killed at any moment leaves at most one
// complete info file whose file never arrived. An info file already under a name is never taken
// over, whoever wrote it: a leftover of ours is settled by the next run from the record its
// observer kept (settle()), under the cleanup lock, before that run moves anything.
//
// Where the data home is:
// - XDG_DATA_HOME when it is set and absolute: the user's own setting, opened as given (symbolic
//   links in it followed, as every other reader of that variable does). When it is missing, only
//   its last component is created (mode 0700).
// - Otherwise <home>/.local/share. The home directory is opened as given, since homes reached
//   through a symbolic link are common. Below it, ".local" and "share" are held to the same rule
//   as the Trash itself: opened without following symbolic links, created with mode 0700 when
//   missing, and refused unless they are the user's own directories.
//
// `Trash`, `files` and `info` are opened with O_NOFOLLOW|O_DIRECTORY, created with mode 0700 when
// missing, and refused unless the user owns them and no one else may write them (the group may,
// when it is the user's private group; anyone may, with the sticky bit): a symbolic link, another
// owner's directory, or one in which another user could swap a trashed file or its info file is
// never followed or written into. A refusal names the directory (failedDirectory()).
//
// The source is named by a directory descriptor the caller holds and a name in it, so no path is
// resolved between the caller's proof and the rename. Only someone who may write that directory
// can still swap the entry in that short window; the entry that arrived in files/ is therefore
// compared with the one the caller proved, and put back when it is another.
//
// Per file the work is what any trash must do: write the info file, sync it, link it, rename the
// file; the directories are synced once per series of moves (sync()). A missing source or one on
// another device is found by the rename, after the claim, which is then given up again. Many
// files share the syncs in a batch (moveAll, TrashBatch.cpp), named and moved one by one still.

#include "platform/Trash.h"

#include "platform/FileIO.h"
#include "platform/Ownership.h"
#include "platform/System.h"
#include "platform/Text.h"
#include "platform/TrashFiles.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace zuz::platform {
namespace trashfiles {
namespace {

std::error_code errorFrom(int code) {
    return {code, std::generic_category()};
}
std::error_code lastError() {
    return errorFrom(errno);
}

// Opens the directory `name` inside `parentFd` without following a symbolic link, creating it
// with mode 0700 when missing, and accepts it only when `owner` alone may change it.
std::error_code openOwnedDirectory(int parentFd, const char* name, const Owner& owner,
                                   UniqueFd& out) {
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    UniqueFd fd(::openat(parentFd, name, flags));
    if (!fd && errno == ENOENT) {
        if (::mkdirat(parentFd, name, 0700) != 0 && errno != EEXIST)
            return lastError();
        fd.reset(::openat(parentFd, name, flags));
    }
    if (!fd)
        return lastError(); // ELOOP for a symbolic link, ENOTDIR for anything else
    const auto status = statusOf(fd.get());
    if (!status)
        return lastError();
    if (status->owner != owner.uid)
        return TrashRefusal::otherOwner;
    if (!owner.guards(*status))
        return TrashRefusal::othersMayWrite;
    out = std::move(fd);
    return {};
}

// The directory that holds `Trash`; see the top of this file for the rules. `path` names it, or
// on failure the directory that failed.
std::error_code openDataHome(const std::string& home, const Owner& owner, UniqueFd& out,
                             std::string& path) {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/') {
        path = xdg;
        constexpr int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
        UniqueFd fd(::open(xdg, flags));
        if (!fd && errno == ENOENT) {
            if (::mkdir(xdg, 0700) != 0 && errno != EEXIST)
                return lastError();
            fd.reset(::open(xdg, flags));
        }
        if (!fd)
            return lastError();
        out = std::move(fd);
        return {};
    }
    path = home;
    if (home.empty() || home[0] != '/')
        return errorFrom(ENOENT);
    UniqueFd homeFd(::open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!homeFd)
        return lastError();
    UniqueFd local;
    path = home + (home.back() == '/' ? "" : "/") + ".local";
    if (auto error = openOwnedDirectory(homeFd.get(), ".local", owner, local))
        return error;
    path += "/share";
    return openOwnedDirectory(local.get(), "share", owner, out);
}

} // namespace

std::string infoText(std::string_view absolutePath) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char date[32] = "";
    if (::localtime_r(&now, &local))
        std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    std::string text = "[Trash Info]\nPath=";
    text += percentEncoded(absolutePath);
    text += "\nDeletionDate=";
    text += date;
    text += '\n';
    return text;
}

namespace {

// An extension is kept last in a collision name (X.2.pcm) and kept whole when a long name is
// shortened: the part from the last dot, unless that dot starts the name or the part is long.
constexpr size_t maximumExtension = 32;

std::string_view extensionOf(std::string_view name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || name.size() - dot < 2 ||
        name.size() - dot > maximumExtension)
        return {};
    return name.substr(dot);
}

} // namespace

// NAME for the first try, then BASE.2.EXT, BASE.3.EXT ...; shortened so that the info file's name
// stays within NAME_MAX, cutting the base and keeping the extension. The cut backs off over UTF-8
// continuation bytes so that a multi-byte character is never split.
std::string trashName(std::string_view name, unsigned suffix) {
    std::string_view extension = extensionOf(name);
    std::string_view base = name.substr(0, name.size() - extension.size());
    std::string tail;
    if (suffix > 1)
        tail.append(".").append(std::to_string(suffix));
    const size_t limit = NAME_MAX - infoSuffix.size() - tail.size() - extension.size();
    if (base.size() > limit) {
        size_t cut = limit;
        const auto continuation = [&](size_t at) {
            return (static_cast<unsigned char>(base[at]) & 0xC0) == 0x80;
        };
        for (int i = 0; i < 3 && cut > 0 && continuation(cut); ++i)
            --cut;
        base = base.substr(0, cut);
    }
    std::string out(base);
    out += tail;
    out += extension;
    return out;
}

std::error_code linkUnnamed(int fd, int dirFd, const std::string& name) {
    if (::linkat(fd, "", dirFd, name.c_str(), AT_EMPTY_PATH) == 0)
        return {};
    if (errno != ENOENT && errno != EPERM)
        return lastError();
    // Kernels that keep AT_EMPTY_PATH to privileged callers link through /proc instead.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), dirFd, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return {};
    return lastError();
}

namespace {

std::error_code writeAndSync(int fd, std::string_view text) {
    if (auto error = writeAll(fd, text))
        return error;
    if (::fsync(fd) != 0)
        return lastError();
    return {};
}

// A hidden name in info/ for an info file being written, unique to this process; no reader of
// the Trash looks at names without the .trashinfo suffix.
std::string temporaryName() {
    static unsigned counter = 0;
    return ".zuz-ovizivu-" + std::to_string(::getpid()) + "-" + std::to_string(++counter) + ".tmp";
}

// An info file written and synced, not yet under its name.
class PreparedInfo {
public:
    // In `infoFd`: unnamed where the file system allows, else under a hidden temporary name.
    std::error_code prepare(int infoFd, std::string_view text) {
        infoFd_ = infoFd;
        text_ = text;
        fd_.reset(::openat(infoFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
        if (!fd_) {
            if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT)
                return lastError();
            return prepareHidden();
        }
        if (auto error = writeAndSync(fd_.get(), text)) {
            fd_.reset();
            return error;
        }
        return noteInode(fd_.get());
    }

    // The info file's inode and modification time, known before it has a name.
    uint64_t inode() const { return inode_; }
    Timestamp modified() const { return modified_; }

    // Gives the info file the name `infoName`; file_exists when the name is taken. Consumes the
    // prepared file on success.
    std::error_code publish(const std::string& infoName) {
        if (!hidden_.empty()) {
            if (::renameat2(infoFd_, hidden_.c_str(), infoFd_, infoName.c_str(),
                            RENAME_NOREPLACE) != 0)
                return lastError();
            hidden_.clear();
            return {};
        }
        return link(infoName);
    }

    ~PreparedInfo() {
        if (!hidden_.empty())
            ::unlinkat(infoFd_, hidden_.c_str(), 0);
    }

private:
    // Links the unnamed file as `name`.
    std::error_code link(const std::string& name) {
        const std::error_code error = linkUnnamed(fd_.get(), infoFd_, name);
        if (error != std::errc::no_such_file_or_directory)
            return error;
        // No /proc either: write it again under a hidden name.
        fd_.reset();
        if (auto error = prepareHidden())
            return error;
        return publish(name);
    }

    std::error_code prepareHidden() {
        std::string name = temporaryName();
        UniqueFd fd(::openat(infoFd_, name.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd)
            return lastError();
        hidden_ = std::move(name);
        if (auto error = writeAndSync(fd.get(), text_))
            return error;
        return noteInode(fd.get());
    }

    std::error_code noteInode(int fd) {
        struct stat st;
        if (::fstat(fd, &st) != 0)
            return lastError();
        inode_ = st.st_ino;
        modified_ = {st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
        return {};
    }

    int infoFd_ = -1;
    uint64_t inode_ = 0;
    Timestamp modified_;
    std::string_view text_;
    UniqueFd fd_;
    std::string hidden_;
};

// The start of a small file of ours, read without following a link; nothing when it is not a
// regular file of this user with one link, or larger than `limit`.
struct SmallFile {
    std::string text;
    FileStatus status;
};
std::optional<SmallFile> readOwnFile(int dirFd, const std::string& name, size_t limit) {
    UniqueFd fd(::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd)
        return std::nullopt;
    const auto status = statusOf(fd.get());
    if (!status || !status->isRegularFile() || status->owner != ::geteuid() ||
        status->linkCount != 1 || status->size < 0 || static_cast<size_t>(status->size) > limit)
        return std::nullopt;
    SmallFile file{std::string(static_cast<size_t>(status->size), '\0'), *status};
    size_t done = 0;
    while (done < file.text.size()) {
        const ssize_t n = ::read(fd.get(), file.text.data() + done, file.text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::nullopt;
        done += static_cast<size_t>(n);
    }
    return file;
}

} // namespace

bool isEntry(int dirFd, const std::string& name, const ExpectedEntry& expected) {
    const auto status = statusAt(dirFd, name.c_str());
    if (!status || status->device != expected.device || status->inode != expected.inode)
        return false;
    return !expected.content || (status->linkCount == 1 && status->size == expected.content->size &&
                                 status->modified == expected.content->modified);
}

namespace {

bool isUsableEntry(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

} // namespace

bool isMissing(int dirFd, const std::string& name) {
    struct stat st;
    return ::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
}

// The info file `infoName` is still the one written for `claim`: this inode and modification
// time, this user's, naming the claim's path.
bool isClaimedInfo(int infoFd, const std::string& infoName, const TrashClaim& claim) {
    const auto info = readOwnFile(infoFd, infoName, 65536);
    return info && info->status.inode == claim.infoInode &&
           info->status.modified == claim.infoModified &&
           info->text.find("\nPath=" + percentEncoded(claim.originalPath) + "\n") !=
               std::string::npos;
}

} // namespace trashfiles

using namespace trashfiles;

std::error_code replacedEntryError() {
    return errorFrom(ESTALE);
}

Trash::Trash() : Trash(homeDirectory()) {}

Trash::Trash(std::string home, std::optional<uint32_t> privateGroup) : Trash(std::move(home)) {
    privateGroup_ = privateGroup;
}

Trash::Trash(std::string home) : home_(std::move(home)) {}

Trash::~Trash() {
    sync();
}

std::error_code Trash::open() {
    const uid_t uid = ::geteuid();
    if (!privateGroup_)
        privateGroup_ = privateGroupOf(uid);
    const Owner owner{uid, *privateGroup_};
    UniqueFd dataHome;
    std::string path;
    const auto failed = [&](std::error_code error) {
        failedDirectory_ = path;
        return error;
    };
    if (auto error = openDataHome(home_, owner, dataHome, path))
        return failed(error);
    UniqueFd trash;
    path += (path.ends_with('/') ? "" : "/") + std::string("Trash");
    if (auto error = openOwnedDirectory(dataHome.get(), "Trash", owner, trash))
        return failed(error);
    const std::string trashPath = path;
    UniqueFd files;
    UniqueFd info;
    path = trashPath + "/files";
    if (auto error = openOwnedDirectory(trash.get(), "files", owner, files))
        return failed(error);
    path = trashPath + "/info";
    if (auto error = openOwnedDirectory(trash.get(), "info", owner, info))
        return failed(error);
    struct stat st;
    if (::fstat(trash.get(), &st) != 0)
        return failed(lastError());
    identity_ = {st.st_dev, st.st_ino, {}};
    files_ = std::move(files);
    info_ = std::move(info);
    filesPath_ = trashPath + "/files";
    infoPath_ = std::move(path);
    return {};
}

std::error_code Trash::move(int directoryFd, const std::string& name,
                            const std::string& originalPath, ExpectedEntry expected) {
    if (directoryFd < 0 || name.empty() || name == "." || name == ".." ||
        name.find('/') != std::string::npos || originalPath.empty() || originalPath[0] != '/')
        return errorFrom(EINVAL);

    failedDirectory_.clear();
    // A mark that is lost only leaves the claim to be settled by the next run.
    const auto tellReleased = [&](const TrashClaim& claim) {
        if (observer_) {
            observer_->released(claim);
            (void)observer_->commit(false);
        }
    };
    const auto failedIn = [&](const std::string& directory, std::error_code error) {
        failedDirectory_ = directory;
        return error;
    };
    if (!files_ || !info_) {
        if (auto error = open())
            return error;
    }

    const std::string text = infoText(originalPath);
    unsigned& next = nextSuffix_.try_emplace(name, 1).first->second;
    std::optional<PreparedInfo> prepared;
    for (unsigned suffix = next; suffix <= maximumSuffix; ++suffix) {
        const std::string stem = trashName(name, suffix);
        const std::string infoName = stem + std::string(infoSuffix);
        if (!prepared) {
            prepared.emplace();
            if (auto error = prepared->prepare(info_.get(), text))
                return failedIn(infoPath_, error);
        }
        TrashClaim claim{stem, prepared->inode(), prepared->modified(), originalPath, expected};
        if (observer_) {
            if (auto error = observer_->claiming(claim))
                return error;
            // Written, if not yet synced, before the info file takes the name.
            if (auto error = observer_->commit(false))
                return error;
        }
        if (auto error = prepared->publish(infoName)) {
            tellReleased(claim);
            if (error != std::errc::file_exists)
                return failedIn(infoPath_, error);
            continue;
        }
        if (prepared->inode() != claim.infoInode) {
            // Written again on the way (no way to link the unnamed file): the record follows.
            claim.infoInode = prepared->inode();
            claim.infoModified = prepared->modified();
            if (observer_) {
                (void)observer_->claiming(claim);
                (void)observer_->commit(false);
            }
        }
        prepared.reset();
        // From here on, the info file under `infoName` is ours and goes again on every failure;
        // by identity, so that an info file someone else has put under that name meanwhile stays.
        const auto release = [&](std::error_code error) {
            if (isClaimedInfo(info_.get(), infoName, claim))
                ::unlinkat(info_.get(), infoName.c_str(), 0);
            tellReleased(claim);
            return error;
        };
        // RENAME_NOREPLACE: an entry already in files/ (an orphan without info file) is never
        // overwritten; the name is given up and the next one tried. A source on another file
        // system fails here with EXDEV: nothing is ever copied. A source that is gone was taken
        // by another program after the caller's proof: only this file is skipped.
        if (::renameat2(directoryFd, name.c_str(), files_.get(), stem.c_str(), RENAME_NOREPLACE) !=
            0) {
            const std::error_code error = lastError();
            if (error == std::errc::no_such_file_or_directory)
                return release(replacedEntryError());
            if (error != std::errc::file_exists)
                return release(failedIn(filesPath_, error));
            release({});
            continue;
        }
        next = std::max(next, suffix + 1);
        unsynced_ = true;
        if (isEntry(files_.get(), stem, expected)) {
            if (observer_) {
                observer_->moved(claim);
                (void)observer_->commit(false);
            }
            return {};
        }
        // Someone swapped another entry in after the caller's proof: it goes back, and its info
        // file with it. Should its old name have been taken meanwhile, it stays here, complete.
        if (::renameat2(files_.get(), stem.c_str(), directoryFd, name.c_str(), RENAME_NOREPLACE) ==
                0 ||
            isMissing(files_.get(), stem))
            return release(replacedEntryError());
        tellReleased(claim);
        return replacedEntryError();
    }
    return failedIn(filesPath_, errorFrom(EEXIST));
}

std::error_code Trash::prepare() {
    if (files_ && info_)
        return {};
    return open();
}

ClaimState Trash::settle(const TrashClaim& claim) {
    if (!files_ || !info_ || claim.entry.empty() || claim.entry.find('/') != std::string::npos ||
        claim.entry == "." || claim.entry == "..")
        return ClaimState::absent;
    if (isEntry(files_.get(), claim.entry, claim.expected))
        return ClaimState::moved;
    const std::string infoName = claim.entry + std::string(infoSuffix);
    if (!isClaimedInfo(info_.get(), infoName, claim) ||
        ::unlinkat(info_.get(), infoName.c_str(), 0) != 0)
        return ClaimState::absent;
    unsynced_ = true;
    return ClaimState::removed;
}

bool Trash::holds(const TrashClaim& claim) const {
    return files_ && isUsableEntry(claim.entry) &&
           isEntry(files_.get(), claim.entry, claim.expected);
}

PutBackState Trash::putBack(const TrashClaim& claim, int directoryFd, const std::string& name) {
    if (!files_ || !info_ || !isUsableEntry(claim.entry))
        return PutBackState::failed;
    const std::string infoName = claim.entry + std::string(infoSuffix);
    const auto removeInfo = [&] {
        if (isClaimedInfo(info_.get(), infoName, claim) &&
            ::unlinkat(info_.get(), infoName.c_str(), 0) == 0)
            unsynced_ = true;
    };
    if (!isEntry(files_.get(), claim.entry, claim.expected)) {
        // Only an info file left alone by a run that ended after the file went back goes; one
        // beside another file under the claimed name still describes that file.
        if (isMissing(files_.get(), claim.entry))
            removeInfo();
        return PutBackState::notInTrash;
    }
    if (directoryFd < 0 || !isUsableEntry(name))
        return PutBackState::failed;
    if (::renameat2(files_.get(), claim.entry.c_str(), directoryFd, name.c_str(),
                    RENAME_NOREPLACE) != 0) {
        if (errno == EEXIST)
            return PutBackState::nameTaken;
        return errno == ENOENT ? PutBackState::notInTrash : PutBackState::failed;
    }
    unsynced_ = true;
    if (!isEntry(directoryFd, name, claim.expected)) {
        // Swapped in files/ after the check (only the user can): that file goes back there.
        ::renameat2(directoryFd, name.c_str(), files_.get(), claim.entry.c_str(), RENAME_NOREPLACE);
        return PutBackState::notInTrash;
    }
    removeInfo();
    return PutBackState::putBack;
}

std::error_code Trash::sync() {
    if (!unsynced_ || !files_ || !info_)
        return {};
    unsynced_ = false;
    std::error_code error;
    if (::fsync(files_.get()) != 0)
        error = lastError();
    if (::fsync(info_.get()) != 0 && !error)
        error = lastError();
    return error;
}

} // namespace zuz::platform
