#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zuz::platform {

// Reads the files a system publishes about itself (/etc, /proc, /sys) below a root: "/" for the
// running system, a fixture tree in tests. Files only, never a program; every read is bounded.
class SystemFiles {
public:
    SystemFiles() : SystemFiles("/") {}
    explicit SystemFiles(std::string root);

    const std::string& root() const { return root_; }

    // The whole file at the absolute `path`, at most `limit` bytes; nothing when it is absent,
    // unreadable or longer.
    std::optional<std::string> read(std::string_view path, size_t limit = 65536) const;

    // The names in the directory at `path` ("." and ".." left out), at most `limit` of them.
    struct Listing {
        enum class State { absent, unreadable, listed } state = State::absent;
        std::vector<std::string> names;
    };
    Listing list(std::string_view path, size_t limit = 4096) const;

    // Whether anything (a dangling link included) is at `path`; nothing when that cannot be told
    // (a folder on the way that cannot be searched).
    std::optional<bool> exists(std::string_view path) const;

    // Whether `path` is a folder itself (a link to one is not); nothing when that cannot be told.
    std::optional<bool> isDirectory(std::string_view path) const;

    // The last component of what the symbolic link at `path` points to; nothing when it is not a
    // link.
    std::optional<std::string> linkTargetName(std::string_view path) const;

private:
    std::string under(std::string_view path) const;
    std::string root_;
};

// The running kernel's release, as uname reports it.
std::optional<std::string> kernelRelease();

// What one status call tells of the volume under a directory.
struct VolumeFacts {
    bool encrypted = false; // the directory itself is encrypted (fscrypt)
    uint32_t major = 0;     // of st_dev; 0 for anonymous devices (btrfs, network, eCryptfs)
    uint32_t minor = 0;
    uint64_t mount = 0; // statx mount ID; 0 when the kernel does not report it
};
std::optional<VolumeFacts> volumeFacts(const std::string& path);

} // namespace zuz::platform
