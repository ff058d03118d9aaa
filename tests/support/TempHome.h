#pragma once

#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>

namespace zuz::test {

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it on destruction.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "zuz-test");
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();

    const std::string& path() const { return path_; }
    // `relative` joined to the directory.
    std::string path(const std::string& relative) const { return path_ + "/" + relative; }

private:
    std::string path_;
};

// A temporary home directory with helpers to build cache trees in it.
class TempHome : public TempDir {
public:
    TempHome() : TempDir("zuz-home") {}

    // Creates the directory and all missing parents.
    void makeDirs(const std::string& relative) const;
    // Creates parents, writes `size` bytes of real data (so blocks are allocated) and sets both
    // access and modification time to `ageDays` days ago. Returns the absolute path.
    std::string writeFile(const std::string& relative, size_t size = 4096,
                          double ageDays = 30) const;
    // Sets access and modification time to `ageDays` days ago.
    void setAge(const std::string& relative, double ageDays) const;
};

// Writes back everything written so far on the file system of `directory` (syncfs). While ext4
// allocates a freshly written file's delayed blocks, a status of it can read 0 blocks for a
// moment, which makes the file ineligible to one scan and not to the next; tests that compare
// scans of a tree they just wrote call this first, since a cache file older than the age rule
// was written back long ago.
void writeBack(const std::string& directory);

// Seconds since the epoch, `ageDays` ago.
double secondsAgo(double ageDays);

// Privileged fixtures: tests that need root prepare as root, then run the engine as the
// unprivileged test user named by $ZUZ_TEST_USER.
bool runningAsRoot();
struct TestUser {
    uid_t uid;
    gid_t gid;
};
std::optional<TestUser> testUser();
// Forks; the child drops to `user` for good and runs `body`, whose text comes back through a
// pipe. Nothing when the child failed to drop privileges or crashed.
std::optional<std::string> runAsUser(const TestUser& user,
                                     const std::function<std::string()>& body);

// Skips the current test unless running as root with a test user; sets `user`.
#define ZUZ_REQUIRE_ROOT(user)                                                                     \
    do {                                                                                           \
        if (!::zuz::test::runningAsRoot())                                                         \
            GTEST_SKIP() << "needs root to prepare its fixture; run scripts/test as root";         \
        auto found_ = ::zuz::test::testUser();                                                     \
        if (!found_)                                                                               \
            GTEST_SKIP() << "needs $ZUZ_TEST_USER, the unprivileged test user";                    \
        user = *found_;                                                                            \
    } while (0)

} // namespace zuz::test
