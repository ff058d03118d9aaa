#include "platform/Trash.h"
#include "support/TempHome.h"
#include "support/TrashContents.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using zuz::platform::Trash;
using namespace zuz::test;

namespace {

// Writes `size` bytes; false when the disk (or anything else) refuses them.
bool writeBytes(const std::string& path, size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const std::vector<char> data(size, 'z');
    bool ok = ::write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
    ok = ::close(fd) == 0 && ok;
    return ok;
}

// Run on the unprivileged side: an empty text means every original is where it belongs.
std::string keptText(const std::string& trashDir, const std::vector<KeptFile>& files) {
    if (auto lost = nothingLost(trashDir, files); !lost)
        return lost.message();
    if (auto consistent = trashConsistent(trashDir); !consistent)
        return consistent.message();
    return {};
}

void chownTree(const std::string& root, const TestUser& user) {
    ::lchown(root.c_str(), user.uid, user.gid);
    for (const auto& entry : fs::recursive_directory_iterator(root))
        ::lchown(entry.path().c_str(), user.uid, user.gid);
}

TEST(TrashPrivileged, FullDiskWhileWritingTheInfoFileLeavesNoTrace) {
    TestUser user{};
    ZUZ_REQUIRE_ROOT(user);
    TempDir mountPoint("zuz-tmpfs");
    const std::string home = mountPoint.path();
    if (::mount("tmpfs", home.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k,mode=0700") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{home};
    ASSERT_EQ(::chown(home.c_str(), user.uid, user.gid), 0);

    const auto outcome = runAsUser(user, [&]() -> std::string {
        ::unsetenv("XDG_DATA_HOME");
        const std::string trashDir = home + "/.local/share/Trash";
        if (::mkdir((home + "/docs").c_str(), 0700) != 0 ||
            !writeBytes(home + "/docs/first", 4096) || !writeBytes(home + "/docs/victim", 4096))
            return "cannot build the fixture";
        const KeptFile first = keep(home + "/docs/first");
        const KeptFile victim = keep(home + "/docs/victim");
        Trash trash(home);
        if (moveByPath(trash, first.path))
            return "the move before the disk was full failed";
        // Fill every remaining block; names and inodes are still free on a tmpfs, data is not.
        const int filler = ::open((home + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        const std::vector<char> chunk(4096, 'f');
        while (::write(filler, chunk.data(), chunk.size()) > 0) {
        }
        ::close(filler);

        const std::error_code error = moveByPath(trash, victim.path);
        if (!error)
            return "the move on a full disk succeeded";
        if (error != std::errc::no_space_on_device)
            return "unexpected error: " + error.message();
        if (::access((trashDir + "/info/victim.trashinfo").c_str(), F_OK) == 0)
            return "the claimed info file was left behind";
        if (::access(victim.path.c_str(), F_OK) != 0)
            return "the file left its place";
        return keptText(trashDir, {first, victim});
    });
    ASSERT_TRUE(outcome) << "the unprivileged side failed";
    EXPECT_EQ(*outcome, "");
}

TEST(TrashPrivileged, RefusesDirectoriesOfAnotherOwner) {
    TestUser user{};
    ZUZ_REQUIRE_ROOT(user);
    for (const char* foreign : {".local/share/Trash", ".local/share/Trash/info", ".local/share"}) {
        SCOPED_TRACE(foreign);
        TempHome home;
        home.makeDirs(".local/share/Trash/files");
        home.makeDirs(".local/share/Trash/info");
        const std::string source = home.writeFile("docs/a.txt", 10);
        chownTree(home.path(), user);
        ::chown(home.path(foreign).c_str(), 0, 0);
        ::chmod(home.path(foreign).c_str(), 0777);

        const auto outcome = runAsUser(user, [&]() -> std::string {
            ::unsetenv("XDG_DATA_HOME");
            const KeptFile kept = keep(source);
            Trash trash(home.path());
            const std::error_code error = moveByPath(trash, source);
            if (error != zuz::platform::TrashRefusal::otherOwner)
                return "expected a refusal, got: " + error.message();
            if (trash.failedDirectory() != home.path(foreign))
                return "the refusal names " + trash.failedDirectory();
            if (!fs::is_empty(home.path(".local/share/Trash/info")))
                return "something was written into the Trash";
            return keptText(home.path(".local/share/Trash"), {kept});
        });
        ASSERT_TRUE(outcome) << "the unprivileged side failed";
        EXPECT_EQ(*outcome, "");
    }
}

} // namespace
