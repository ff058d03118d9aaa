/*
 * Checks that a cleanup passes over a module that was locked or given to another owner after the
 * scan, yet still moves its two neighbours. Each case builds three modules as root, scans under
 * the test user's IDs, makes the change as root, and cleans under the user's IDs again, all in one
 * process. The changed candidate's stamp is refreshed before the cleanup, so an outdated stamp
 * cannot be what gets the file skipped. A file system that cannot take or report an attribute ends
 * the whole test as skipped.
 */
#include "engine/CacheCleaner.h"
#include "platform/Trash.h"
#include "platform/UniqueFd.h"
#include "support/CacheRoots.h"
#include "support/TempHome.h"
#include "support/TrashContents.h"

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <optional>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace zuz;
using namespace zuz::test;

namespace {

const std::string xcodeDir = cacheRoot(CacheTarget::xcode) + "ABC";

// Runs as the test user for its lifetime, keeping root as the saved ID so that the test can
// change the tree as root between the scan and the cleanup.
class AsUser {
public:
    // The group goes first, while the process still has the privilege to change it. The third
    // argument keeps 0 as the saved ID.
    explicit AsUser(const TestUser& user)
        : ok_(::setresgid(user.gid, user.gid, 0) == 0 && ::setresuid(user.uid, user.uid, 0) == 0) {}
    ~AsUser() {
        // Taking 0 back as an ordinary user is allowed only because 0 is still the saved ID.
        if (::setresuid(0, 0, 0) != 0 || ::setresgid(0, 0, 0) != 0)
            std::abort(); // the rest of the test must not run with the wrong identity
    }
    bool ok() const { return ok_; }

private:
    bool ok_;
};

bool setAttributes(const std::string& path, int flags) {
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    int current = 0;
    if (!fd || ::ioctl(fd.get(), FS_IOC_GETFLAGS, &current) != 0)
        return false;
    // Only these two bits are replaced and other inode flags survive, so passing 0 unlocks the
    // file.
    current = (current & ~(FS_IMMUTABLE_FL | FS_APPEND_FL)) | flags;
    return ::ioctl(fd.get(), FS_IOC_SETFLAGS, &current) == 0;
}

bool attributeReported(const std::string& path) {
    struct statx stx {};
    const uint64_t bits = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;
    // The mask says which attributes the file system reports at all; a bit counts only when it is
    // both reported and set.
    return ::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &stx) == 0 &&
           (stx.stx_attributes & stx.stx_attributes_mask & bits) != 0;
}

void chownTree(const std::string& root, const TestUser& user) {
    ::lchown(root.c_str(), user.uid, user.gid);
    // The iterator does not yield its starting directory, hence the separate call above.
    for (const auto& entry : fs::recursive_directory_iterator(root))
        ::lchown(entry.path().c_str(), user.uid, user.gid);
}

// The stamp as the file is now, so that only the rule a case breaks tells it from the scan.
void restamp(CacheCandidate& candidate, const std::string& path) {
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    candidate.stamp = FileStamp{{st.st_dev, st.st_ino}, st.st_size,        st.st_mtim.tv_sec,
                                st.st_mtim.tv_nsec,     st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
}

// A file that became locked or another user's after the scan is skipped alone and silently.
TEST(CleanupPrivileged, LockedOrForeignFileIsSkippedAlone) {
    TestUser user{};
    ZUZ_REQUIRE_ROOT(user);
    struct Case {
        const char* label;
        std::function<bool(const std::string& path)> change; // false: not possible here
    };
    const std::vector<Case> cases = {
        {"immutable",
         [](const std::string& p) {
             return setAttributes(p, FS_IMMUTABLE_FL);
         }},
        {"append-only",
         [](const std::string& p) {
             return setAttributes(p, FS_APPEND_FL);
         }},
        {"owned by another user",
         [](const std::string& p) {
             return ::lchown(p.c_str(), 0, 0) == 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempHome home;
        for (int i = 0; i < 3; ++i)
            home.writeFile(xcodeDir + "/f" + std::to_string(i) + ".pcm", 10);
        chownTree(home.path(), user);

        // Built inside the first user scope but needed again in the second, so it is held in an
        // optional out here.
        std::optional<CacheCleaner> cleaner;
        std::vector<ScanResult> results;
        {
            AsUser as(user);
            ASSERT_TRUE(as.ok());
            cleaner.emplace(home.path());
            results = cleaner->scan();
        }
        ASSERT_EQ(results[1].candidates.size(), 3u);
        results[1].selected = true;
        CacheCandidate& changed = results[1].candidates[0];
        // The name comes from the candidate itself, so the test does not depend on which of f0 to
        // f2 the scan lists first.
        const std::string path = home.path(xcodeDir + "/" + changed.components.back());
        std::vector<KeptFile> kept;
        for (int i = 0; i < 3; ++i)
            kept.push_back(keep(home.path(xcodeDir + "/f" + std::to_string(i) + ".pcm")));
        if (!c.change(path))
            GTEST_SKIP() << "the file system of " << home.path() << " does not take " << c.label;
        if (c.label != std::string("owned by another user") && !attributeReported(path)) {
            // The flag must go before the skip returns, or the temporary home could not be
            // removed.
            setAttributes(path, 0);
            GTEST_SKIP() << "statx does not report the attributes here";
        }
        restamp(changed, path);

        CleanupResult outcome;
        std::vector<std::string> logged;
        std::string trashDir;
        {
            AsUser as(user);
            ASSERT_TRUE(as.ok());
            platform::Trash trash(home.path());
            outcome = cleaner->clean(
                results, [] { return std::optional<std::string>("/sbin/launchd\n"); },
                zuz::CacheCleaner::moveInto(trash),
                [&](const std::string& m) { logged.push_back(m); });
            trashDir = home.path(".local/share/Trash");
        }
        setAttributes(path, 0);

        // Three candidates less the changed one leave two to move.
        EXPECT_EQ(outcome.moved, 2);
        EXPECT_EQ(outcome.skipped, 1);
        EXPECT_TRUE(logged.empty());
        EXPECT_TRUE(fs::exists(fs::symlink_status(path)));
        EXPECT_TRUE(nothingLost(trashDir, kept));
        EXPECT_TRUE(trashConsistent(trashDir));
    }
}

} // namespace
