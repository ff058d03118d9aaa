#include "platform/FileStatus.h"

#include "platform/UniqueFd.h"
#include "support/TempHome.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace {

using zuz::platform::statusAt;
using zuz::platform::statusOf;
using zuz::platform::statusOfPath;
using zuz::platform::UniqueFd;

class FileStatusTest : public ::testing::Test {
protected:
    zuz::test::TempHome dir;
};

TEST_F(FileStatusTest, RegularFileMatchesPlainStat) {
    const std::string path = dir.writeFile("data", 10000);
    const timespec times[2] = {{1000, 5}, {1600000000, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    struct stat expected {};
    ASSERT_EQ(::lstat(path.c_str(), &expected), 0);

    const auto status = statusOfPath(path);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->device, expected.st_dev);
    EXPECT_EQ(status->inode, expected.st_ino);
    EXPECT_EQ(status->mode, expected.st_mode);
    EXPECT_EQ(status->owner, expected.st_uid);
    EXPECT_EQ(status->linkCount, 1u);
    EXPECT_EQ(status->size, 10000);
    EXPECT_EQ(status->blocks, expected.st_blocks);
    EXPECT_GT(status->blocks, 0);
    EXPECT_EQ(status->modified, (zuz::platform::Timestamp{1600000000, 123456789}));
    EXPECT_EQ(status->changed,
              (zuz::platform::Timestamp{expected.st_ctim.tv_sec, expected.st_ctim.tv_nsec}));
    EXPECT_TRUE(status->isRegularFile());
    EXPECT_FALSE(status->isDirectory());
    EXPECT_FALSE(status->locked);
}

TEST_F(FileStatusTest, ThreeCallsAgreeAndDoNotFollowLinks) {
    dir.writeFile("sub/target", 100);
    ASSERT_EQ(::symlink("target", dir.path("sub/link").c_str()), 0);
    UniqueFd sub(::open(dir.path("sub").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    UniqueFd file(::open(dir.path("sub/target").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(sub && file);

    const auto byName = statusAt(sub.get(), "target");
    const auto byPath = statusOfPath(dir.path("sub/target"));
    const auto byFd = statusOf(file.get());
    ASSERT_TRUE(byName && byPath && byFd);
    EXPECT_EQ(byName->inode, byFd->inode);
    EXPECT_EQ(byPath->inode, byFd->inode);
    EXPECT_EQ(byName->device, byFd->device);

    const auto link = statusAt(sub.get(), "link");
    ASSERT_TRUE(link);
    EXPECT_TRUE(S_ISLNK(link->mode));
    EXPECT_NE(link->inode, byName->inode);
    const auto linkByPath = statusOfPath(dir.path("sub/link"));
    ASSERT_TRUE(linkByPath);
    EXPECT_TRUE(S_ISLNK(linkByPath->mode));

    const auto directory = statusOf(sub.get());
    ASSERT_TRUE(directory);
    EXPECT_TRUE(directory->isDirectory());
}

TEST_F(FileStatusTest, HardLinksAreCounted) {
    dir.writeFile("one", 10);
    ASSERT_EQ(::link(dir.path("one").c_str(), dir.path("two").c_str()), 0);
    const auto status = statusOfPath(dir.path("one"));
    ASSERT_TRUE(status);
    EXPECT_EQ(status->linkCount, 2u);
}

TEST_F(FileStatusTest, FailuresGiveNothing) {
    UniqueFd root(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    EXPECT_FALSE(statusAt(root.get(), "missing"));
    EXPECT_FALSE(statusAt(root.get(), ""));
    EXPECT_FALSE(statusAt(root.get(), nullptr));
    EXPECT_FALSE(statusAt(-1, "missing"));
    EXPECT_FALSE(statusOfPath(dir.path("missing")));
    EXPECT_FALSE(statusOfPath(""));
    EXPECT_FALSE(statusOf(-1));
}

TEST_F(FileStatusTest, EmptyFileHasNoBlocks) {
    dir.writeFile("empty", 0);
    const auto status = statusOfPath(dir.path("empty"));
    ASSERT_TRUE(status);
    EXPECT_EQ(status->size, 0);
    EXPECT_EQ(status->blocks, 0);
}

// Where statx does not report the mount ID, /proc/self/fdinfo stands in; both name the same
// mount, and a mount point differs from its parent.
TEST_F(FileStatusTest, MountIdFromProcAgreesWithStatx) {
    const std::string file = dir.writeFile("data", 10);
    ASSERT_EQ(::symlink("data", dir.path("link").c_str()), 0);
    const std::vector<std::pair<std::string, std::string>> entries = {
        {"/", "proc"},     {"/", "dev"},         {"/dev", "shm"},
        {"/proc", "self"}, {dir.path(), "data"}, {dir.path(), "link"},
    };
    std::set<uint64_t> mounts;
    for (const auto& [parent, name] : entries) {
        SCOPED_TRACE(parent + " " + name);
        const UniqueFd fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(fd);
        struct statx stx {};
        ASSERT_EQ(::statx(fd.get(), name.c_str(), AT_SYMLINK_NOFOLLOW,
                          STATX_BASIC_STATS | STATX_MNT_ID, &stx),
                  0);
        if (!(stx.stx_mask & STATX_MNT_ID))
            GTEST_SKIP() << "statx reports no mount ID to compare with";
        const auto device = makedev(stx.stx_dev_major, stx.stx_dev_minor);
        EXPECT_EQ(zuz::platform::mountIdFromProc(fd.get(), name.c_str(), device, stx.stx_ino),
                  stx.stx_mnt_id);
        // An entry that is not the one named gives no mount at all.
        EXPECT_EQ(zuz::platform::mountIdFromProc(fd.get(), name.c_str(), device, stx.stx_ino + 1),
                  0u);
        mounts.insert(stx.stx_mnt_id);
    }
    EXPECT_GE(mounts.size(), 3u);
}

} // namespace
