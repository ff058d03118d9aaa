#pragma once

#include "platform/UniqueFd.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

namespace zuz::platform {

// Lists a directory through a descriptor that the caller has already verified, so the listing
// cannot be redirected by a rename between check and use. "." and ".." are never returned.
class DirectoryReader {
public:
    // Lists through `verifiedDirFd`, which the caller keeps and must hold open while it reads;
    // the listing starts where the descriptor stands: at the first entry for a descriptor that
    // has not been read from. Gives nothing when the listing cannot be opened ("no enumerator").
    static std::optional<DirectoryReader> open(int verifiedDirFd);

    enum class Status { entry, end, error };
    // The next name; valid until the following call. `error` ends the listing.
    Status next(std::string_view& name);

    // What the listing says the entry `next` gave last is, or `unknown` where the file system
    // does not say. A hint only: the entry can be replaced at any moment.
    enum class Type { unknown, directory, other };
    Type type() const { return type_; }

    DirectoryReader(DirectoryReader&&) noexcept = default;
    DirectoryReader& operator=(DirectoryReader&&) noexcept = default;
    ~DirectoryReader();

private:
#ifdef __linux__
    explicit DirectoryReader(int fd);
    // Borrowed: reading straight from the caller's descriptor saves a duplicate and its close
    // for every directory listed.
    int fd_;
    // Raw getdents64 records; left uninitialised, since only filled bytes are read.
    std::unique_ptr<char[]> buffer_;
    size_t offset_ = 0;
    size_t filled_ = 0;
#else
    struct CloseDir {
        void operator()(void* dir) const;
    };
    explicit DirectoryReader(void* dir);
    std::unique_ptr<void, CloseDir> dir_; // DIR*, owns its duplicate descriptor
#endif
    bool finished_ = false;
    Type type_ = Type::unknown;
};

} // namespace zuz::platform
