/*
 * Hands out the names in a directory one at a time from an open descriptor, along with a type hint
 * taken from the same record. On Linux, raw getdents64 records are read in blocks and stepped
 * through by offset; elsewhere readdir works on a duplicate descriptor. Once a listing has ended
 * or failed, `finished_` makes each later `next` call answer `end`, so an error is reported a
 * single time.
 */
#include "platform/DirectoryReader.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace zuz::platform {
namespace {

DirectoryReader::Type typeOf(unsigned char type) {
    switch (type) {
    case DT_UNKNOWN:
        return DirectoryReader::Type::unknown;
    case DT_DIR:
        return DirectoryReader::Type::directory;
    default:
        return DirectoryReader::Type::other;
    }
}

bool isDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

#ifndef __linux__
UniqueFd duplicate(int fd) {
    if (fd < 0)
        return UniqueFd();
    // The duplicate shares its read position with the caller's descriptor, so the listing starts
    // where that one stands and moves it along while reading.
    return UniqueFd(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
}
#endif

} // namespace

#ifdef __linux__

// Large reads keep the number of system calls per directory low: most cache directories fit in
// one read plus the one that reports the end.
constexpr size_t bufferSize = 64 * 1024;

// A walk lists thousands of small directories one after another on each of its threads; a fresh
// block of this size for each costs more than reading a small directory.
thread_local std::unique_ptr<char[]> spareBuffer;

std::optional<DirectoryReader> DirectoryReader::open(int verifiedDirFd) {
    if (verifiedDirFd < 0)
        return std::nullopt;
    return DirectoryReader(verifiedDirFd);
}

// Taking the spare block leaves `spareBuffer` null, so a second reader opened on the same thread
// while this one lives allocates its own instead of sharing.
DirectoryReader::DirectoryReader(int fd)
    : fd_(fd), buffer_(spareBuffer ? std::move(spareBuffer)
                                   : std::make_unique_for_overwrite<char[]>(bufferSize)) {}

// A moved-from reader has no block to give back. When a spare is already kept, this reader's block
// is freed with its member.
DirectoryReader::~DirectoryReader() {
    if (buffer_ && !spareBuffer)
        spareBuffer = std::move(buffer_);
}

DirectoryReader::Status DirectoryReader::next(std::string_view& name) {
    for (;;) {
        if (finished_)
            return Status::end;
        if (offset_ >= filled_) {
            ssize_t n;
            do {
                n = ::getdents64(fd_, buffer_.get(), bufferSize);
            } while (n < 0 && errno == EINTR);
            if (n < 0) {
                finished_ = true;
                return Status::error;
            }
            if (n == 0) {
                finished_ = true;
                return Status::end;
            }
            offset_ = 0;
            filled_ = static_cast<size_t>(n);
        }
        const auto* record = reinterpret_cast<const dirent64*>(buffer_.get() + offset_);
        // A zero length would leave `offset_` in place and loop forever, and a record must end
        // within the filled bytes: at offset 40 with 64 filled, a length of 32 reaches 72 and ends
        // the listing as an error.
        if (record->d_reclen == 0 || offset_ + record->d_reclen > filled_) {
            finished_ = true;
            return Status::error;
        }
        offset_ += record->d_reclen;
        const size_t nameRoom = record->d_reclen - offsetof(dirent64, d_name);
        const size_t length = ::strnlen(record->d_name, nameRoom);
        if (length == 0 || isDotOrDotDot(record->d_name))
            continue;
        name = std::string_view(record->d_name, length);
        type_ = typeOf(record->d_type);
        return Status::entry;
    }
}

#else

void DirectoryReader::CloseDir::operator()(void* dir) const {
    if (dir)
        ::closedir(static_cast<DIR*>(dir));
}

std::optional<DirectoryReader> DirectoryReader::open(int verifiedDirFd) {
    UniqueFd fd = duplicate(verifiedDirFd);
    if (!fd)
        return std::nullopt;
    DIR* dir = ::fdopendir(fd.get());
    if (!dir)
        return std::nullopt;
    fd.release(); // closedir closes it
    return DirectoryReader(dir);
}

DirectoryReader::DirectoryReader(void* dir) : dir_(dir) {}

DirectoryReader::~DirectoryReader() = default;

DirectoryReader::Status DirectoryReader::next(std::string_view& name) {
    for (;;) {
        if (finished_)
            return Status::end;
        // readdir returns null both at the end and on failure, and sets errno only on failure, so
        // a value left from an earlier call would turn a normal end into an error.
        errno = 0;
        const dirent* record = ::readdir(static_cast<DIR*>(dir_.get()));
        if (!record) {
            finished_ = true;
            return errno != 0 ? Status::error : Status::end;
        }
        if (record->d_name[0] == '\0' || isDotOrDotDot(record->d_name))
            continue;
        name = std::string_view(record->d_name);
        type_ = typeOf(record->d_type);
        return Status::entry;
    }
}

#endif

} // namespace zuz::platform
