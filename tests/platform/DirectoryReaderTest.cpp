#include "platform/DirectoryReader.h"

#include "platform/UniqueFd.h"
#include "support/TempHome.h"

#include <algorithm>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <stdio.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using zuz::platform::DirectoryReader;
using zuz::platform::UniqueFd;

UniqueFd openDirectory(const std::string& path) {
    return UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

void touch(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(fd) << path;
}

// Every name, sorted; `failed` tells whether the listing ended in an error.
std::vector<std::string> listAll(int fd, bool& failed) {
    std::vector<std::string> names;
    failed = false;
    auto reader = DirectoryReader::open(fd);
    if (!reader) {
        failed = true;
        return names;
    }
    std::string_view name;
    for (;;) {
        const auto status = reader->next(name);
        if (status == DirectoryReader::Status::end)
            break;
        if (status == DirectoryReader::Status::error) {
            failed = true;
            break;
        }
        names.emplace_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(DirectoryReader, ListsEveryNameButDotAndDotDot) {
    zuz::test::TempDir dir;
    // Hidden names, a newline and bytes that are not UTF-8 are names like any other.
    std::vector<std::string> expected = {
        ".hidden", "..double", "a", "line\nbreak", std::string("bad\xff\xfe"), "sub"};
    for (const std::string& name : expected) {
        if (name == "sub")
            ASSERT_EQ(::mkdir(dir.path(name).c_str(), 0700), 0);
        else
            touch(dir.path(name));
    }
    std::sort(expected.begin(), expected.end());
    UniqueFd fd = openDirectory(dir.path());
    bool failed = true;
    EXPECT_EQ(listAll(fd.get(), failed), expected);
    EXPECT_FALSE(failed);
}

TEST(DirectoryReader, TypeHintTellsDirectoriesFromEverythingElse) {
    zuz::test::TempDir dir;
    ASSERT_EQ(::mkdir(dir.path("sub").c_str(), 0700), 0);
    touch(dir.path("file"));
    ASSERT_EQ(::symlink("sub", dir.path("link").c_str()), 0);
    UniqueFd fd = openDirectory(dir.path());
    auto reader = DirectoryReader::open(fd.get());
    ASSERT_TRUE(reader);
    std::map<std::string, DirectoryReader::Type> types;
    std::string_view name;
    while (reader->next(name) == DirectoryReader::Status::entry)
        types[std::string(name)] = reader->type();
    ASSERT_EQ(types.size(), 3u);
    // A file system may not say; where it does, a link to a directory is not one.
    if (types["sub"] != DirectoryReader::Type::unknown) {
        EXPECT_EQ(types["sub"], DirectoryReader::Type::directory);
        EXPECT_EQ(types["file"], DirectoryReader::Type::other);
        EXPECT_EQ(types["link"], DirectoryReader::Type::other);
    }
}

TEST(DirectoryReader, EmptyDirectoryEndsAtOnce) {
    zuz::test::TempDir dir;
    UniqueFd fd = openDirectory(dir.path());
    bool failed = true;
    EXPECT_TRUE(listAll(fd.get(), failed).empty());
    EXPECT_FALSE(failed);
}

TEST(DirectoryReader, ListingLargerThanOneReadIsComplete) {
    zuz::test::TempDir dir;
    std::vector<std::string> expected;
    // Long names make the records outgrow one 64 KiB read several times.
    for (int i = 0; i < 3000; ++i) {
        expected.push_back(std::string(60, 'n') + std::to_string(i));
        touch(dir.path(expected.back()));
    }
    std::sort(expected.begin(), expected.end());
    UniqueFd fd = openDirectory(dir.path());
    bool failed = true;
    EXPECT_EQ(listAll(fd.get(), failed), expected);
    EXPECT_FALSE(failed);
}

TEST(DirectoryReader, ReadsTheVerifiedDirectoryNotThePath) {
    zuz::test::TempDir dir;
    ASSERT_EQ(::mkdir(dir.path("checked").c_str(), 0700), 0);
    touch(dir.path("checked/original"));
    UniqueFd fd = openDirectory(dir.path("checked"));
    ASSERT_TRUE(fd);
    // The path now names another directory; the descriptor still names the checked one.
    ASSERT_EQ(::rename(dir.path("checked").c_str(), dir.path("moved").c_str()), 0);
    ASSERT_EQ(::mkdir(dir.path("checked").c_str(), 0700), 0);
    touch(dir.path("checked/impostor"));

    bool failed = true;
    EXPECT_EQ(listAll(fd.get(), failed), std::vector<std::string>{"original"});
    EXPECT_FALSE(failed);
    // The caller's descriptor survives the reader.
    EXPECT_NE(::fcntl(fd.get(), F_GETFD), -1);
}

TEST(DirectoryReader, FailuresAreReported) {
    EXPECT_FALSE(DirectoryReader::open(-1));
    // Not a directory: the listing opens but its first read fails.
    zuz::test::TempDir dir;
    touch(dir.path("file"));
    UniqueFd file(::open(dir.path("file").c_str(), O_RDONLY | O_CLOEXEC));
    bool failed = false;
    EXPECT_TRUE(listAll(file.get(), failed).empty());
    EXPECT_TRUE(failed);
}

} // namespace
