// The window closed while its cleanup runs: the program ends as it does when its last window
// closes (the controller is destroyed), and the cleanup still runs to its end. Every file
// moved, each with its entry for trash-list, nothing of another user moved.

#include "AttackSupport.h"
#include "app/WindowTestSupport.h"
#include "support/TrashContents.h"

#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace zuz;
using namespace zuz::test;
using namespace zuz::test::attack;

namespace {

constexpr int directories = 10;
constexpr int perDirectory = 1000;

// After Effects' cache: no program that uses it runs on this machine, whatever else does, so
// the real process list never stops the cleanup.
std::string cacheDirectory(int d) {
    return afterEffectsRoot + "/24.0/Disk Cache - Local.noindex/0" + std::to_string(d);
}

size_t entriesIn(const std::string& dir) {
    size_t count = 0;
    if (DIR* stream = ::opendir(dir.c_str())) {
        while (const dirent* entry = ::readdir(stream))
            count +=
                std::string_view(entry->d_name) != "." && std::string_view(entry->d_name) != "..";
        ::closedir(stream);
    }
    return count;
}

TEST(WindowClosedMidCleanup, CleanupRunsToItsEnd) {
    TestUser testUser{};
    ZUZ_REQUIRE_ROOT(testUser);
    // The window runs as `nobody`, not as the test user: a cache counts as busy while a program
    // of its user that uses it runs, and other tests run such programs (a fake "Adobe After
    // Effects") as the test user.
    const TestUser user{nobody, nobody};
    // On a tmpfs, so that the cleanup's pace is the program's, not the disk's.
    TempDir mountPoint("zuz-window-home");
    TmpfsMount mount(mountPoint.path(), user, "256m");
    if (!mount.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs: " << mount.error();
    UserHome home(user, mountPoint.path());
    const std::string others = home.writeFile(cacheDirectory(0) + "/theirs.aecache", 100);
    home.handOver();
    ::lchown(others.c_str(), testUser.uid, testUser.gid); // another user's file

    const auto outcome = runAsUser(user, [&]() -> std::string {
        for (int d = 0; d < directories; ++d)
            if (!writeOldFiles(home.path(cacheDirectory(d)), perDirectory, "f", ".aecache"))
                return "error writing the tree";
        for (const char* name : {"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"})
            ::unsetenv(name);
        ::setenv("HOME", home.path().c_str(), 1);
        testApplication();
        auto gate = std::make_shared<Gate>();
        auto delegate = std::make_unique<AppDelegate>(
            CacheCleaner(home.path()), fakeHealthMonitor(gate),
            [](QWidget*, const QString&, const QString&) { return true; },
            platform::buildProfile());
        AppDelegateProbe probe(*delegate);
        delegate->applicationDidFinishLaunching();
        probe.window()->show();
        probe.scanButton()->click();
        if (!waitFor([&] { return !probe.isBusy(); }, 120000))
            return "the scan did not end";
        size_t candidates = 0;
        for (ScanResult& result : probe.results()) {
            result.selected = !result.candidates.empty();
            candidates += result.candidates.size();
        }
        probe.updateControls();
        probe.cleanButton()->click();
        const std::string files = home.trash() + "/files";
        if (!waitFor([&] { return entriesIn(files) > 0; }, 120000))
            return "the cleanup did not start";
        probe.window()->close();
        const bool busy = probe.isBusy();
        const size_t atClose = entriesIn(files);
        // What the program does once its last window has closed and the event loop has ended.
        delegate.reset();
        std::ostringstream out;
        out << candidates << ' ' << busy << ' ' << atClose;
        return out.str();
    });

    ASSERT_TRUE(outcome);
    std::istringstream fields(*outcome);
    size_t candidates = 0;
    bool busyAtClose = false;
    size_t atClose = 0;
    ASSERT_TRUE(fields >> candidates >> busyAtClose >> atClose) << *outcome;
    const size_t total = size_t(directories) * perDirectory;
    EXPECT_EQ(candidates, total);
    EXPECT_TRUE(busyAtClose);
    EXPECT_LT(atClose, total) << "the window closed after the cleanup";
    std::printf("[ close ] %zu of %zu files in the Trash when the window closed\n", atClose, total);

    size_t inTrash = 0;
    for (const TrashEntry& entry : trashEntries(home.trash()))
        inTrash += entry.hasFile;
    EXPECT_EQ(inTrash, total);
    EXPECT_TRUE(trashConsistent(home.trash()));
    for (int d = 0; d < directories; ++d)
        EXPECT_EQ(entriesIn(home.path(cacheDirectory(d))), d == 0 ? 1u : 0u);
    struct stat st {};
    EXPECT_TRUE(::lstat(others.c_str(), &st) == 0 && st.st_uid == testUser.uid);
    const auto listed = runAsUser(user, [&] {
        const auto paths = trashListPaths(home.path());
        return paths ? std::to_string(paths->size()) : std::string("none");
    });
    if (listed && *listed != "none") {
        EXPECT_EQ(*listed, std::to_string(total));
    }
}

} // namespace
