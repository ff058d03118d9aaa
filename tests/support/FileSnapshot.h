#pragma once

// A file as it was before a cleanup, and the check that it came back exactly so: the same inode,
// bytes, mode, owner and times.

#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

namespace zuz::test {

struct FileSnapshot {
    std::string path;
    std::string bytes;
    struct stat status {};
};

// The file's bytes, read without moving its access time: after the rename of a move or a
// restore its change time is newer than its access time, so a plain read would move it.
std::string bytesOf(const std::string& path);

FileSnapshot snapshot(const std::string& path);

::testing::AssertionResult isBackAsItWas(const FileSnapshot& file);

} // namespace zuz::test
