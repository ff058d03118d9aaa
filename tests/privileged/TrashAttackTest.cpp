// The Trash under attack and at fault, through the whole engine, where root must set it up:
// missing, another owner's, a full disk while the info file is written, name collisions and
// orphans. A failed move leaves the file in place and no trace in the Trash. The refusals that
// need no root (links, read-only, others-writable) are one table in the engine's own tests.

#include "AttackSupport.h"
#include "support/TrashContents.h"

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace zuz;
using namespace zuz::test;
using namespace zuz::test::attack;

namespace {

struct Fault {
    const char* name;
    std::function<void(const UserHome&)> prepare; // as root, before the run
    bool moves;                                   // whether the files can still go to the Trash
    // What the Linux profile's message says when they cannot: the reason, and the directory.
    std::string reason = {};
    std::string directory = {};
};

void makeTrash(const UserHome& home) {
    home.makeDirs(std::string(trashPath) + "/files");
    home.makeDirs(std::string(trashPath) + "/info");
}

void giveToRoot(const UserHome& home, const std::string& relative, mode_t mode) {
    ::lchown(home.path(relative).c_str(), 0, 0);
    ::chmod(home.path(relative).c_str(), mode);
}

// Every path under `root`, directories included, in a stable order.
std::vector<std::string> allPaths(const std::string& root) {
    std::vector<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        out.push_back(entry.path().string());
    std::sort(out.begin(), out.end());
    return out;
}

const std::vector<Fault>& faults() {
    static const std::vector<Fault> list = {
        {"Missing", [](const UserHome&) {}, true},
        {"MissingShare", [](const UserHome& home) { home.makeDirs(".local"); }, true},
        {"TrashOwnedByAnotherUser",
         [](const UserHome& home) {
             makeTrash(home);
             for (const char* dir : {"", "/files", "/info"})
                 giveToRoot(home, std::string(trashPath) + dir, 0777);
         },
         false, "Owned by another user", "~/.local/share/Trash"},
        {"InfoOwnedByAnotherUser",
         [](const UserHome& home) {
             makeTrash(home);
             giveToRoot(home, std::string(trashPath) + "/info", 0777);
         },
         false, "Owned by another user", "~/.local/share/Trash/info"},
    };
    return list;
}

void PrintTo(const Fault& fault, std::ostream* out) {
    *out << fault.name;
}

class TrashFault : public ::testing::TestWithParam<Fault> {};

TEST_P(TrashFault, FilesStayOrArriveWithTheirInfoFiles) {
    TestUser user{};
    ZUZ_REQUIRE_ROOT(user);
    const Fault& fault = GetParam();
    UserHome home(user);
    home.buildStandardTree();
    fault.prepare(home);
    const std::vector<Entry> before = inventory(home);
    const std::vector<std::string> outside = allPaths(home.path("Outside"));

    const auto run = scanAndClean(home);
    for (const char* dir : {"", "/files", "/info"})
        ::chmod((home.trash() + dir).c_str(), 0700);
    ASSERT_TRUE(run);
    ASSERT_EQ(run->candidateTotal(), size_t(standardCandidates));
    EXPECT_TRUE(nothingLost(home, before));
    if (fault.moves) {
        EXPECT_EQ(run->result.moved, standardCandidates);
        EXPECT_TRUE(run->log.empty());
        EXPECT_EQ(trashedFiles(home), size_t(standardCandidates));
        return;
    }
    EXPECT_EQ(run->result.moved, 0);
    EXPECT_EQ(run->result.skipped, standardCandidates);
    EXPECT_EQ(run->log, failedEverywhere(fault.reason, fault.directory));
    // Nothing created through a link, nothing claimed and left behind.
    EXPECT_EQ(allPaths(home.path("Outside")), outside);
    if (fs::is_directory(home.trash() + "/info")) {
        EXPECT_TRUE(fs::is_empty(home.trash() + "/info")) << "an info file was left behind";
    }
}

INSTANTIATE_TEST_SUITE_P(Attacks, TrashFault, ::testing::ValuesIn(faults()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TrashAttack, FullDiskWhileTheInfoFileIsWrittenLeavesEveryFileInPlace) {
    TestUser user{};
    ZUZ_REQUIRE_ROOT(user);
    TempDir mountPoint("zuz-full-home");
    TmpfsMount mount(mountPoint.path(), user, "1m");
    if (!mount.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs: " << mount.error();
    UserHome home(user, mountPoint.path());
    home.buildStandardTree();
    makeTrash(home);
    // Fill every remaining block: names and inodes are still free on a tmpfs, data is not.
    {
        const int fd =
            ::open(home.path("Documents/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        const std::string chunk(4096, 'f');
        while (::write(fd, chunk.data(), chunk.size()) > 0) {
        }
        ::close(fd);
        // Whatever root may still write, the test user meets a full disk.
        home.handOver();
    }
    const std::vector<Entry> before = inventory(home);

    const auto run = scanAndClean(home);
    ASSERT_TRUE(run);
    ASSERT_EQ(run->candidateTotal(), size_t(standardCandidates));
    EXPECT_EQ(run->result.moved, 0);
    EXPECT_EQ(run->log, failedEverywhere("No space left on device", "~/.local/share/Trash/info"));
    EXPECT_TRUE(nothingLost(home, before));
    EXPECT_TRUE(fs::is_empty(home.trash() + "/info")) << "a claimed info file was left behind";
    EXPECT_TRUE(fs::is_empty(home.trash() + "/files"));
}

TEST(TrashAttack, CollisionsInInfoAndOrphansInFilesAreNeverOverwritten) {
    TestUser user{};
    ZUZ_REQUIRE_ROOT(user);
    UserHome home(user);
    home.buildStandardTree();
    makeTrash(home);
    // An earlier trashed victim.pcm with its info file, and a second.pcm without one.
    home.writeFile(std::string(trashPath) + "/files/victim.pcm", 100, 40);
    home.writeFile(std::string(trashPath) + "/info/victim.pcm.trashinfo", 0, 40);
    {
        const int fd =
            ::open((home.trash() + "/info/victim.pcm.trashinfo").c_str(), O_WRONLY | O_TRUNC);
        const std::string text =
            "[Trash Info]\nPath=/elsewhere/victim.pcm\nDeletionDate=2026-01-01T10:00:00\n";
        ASSERT_EQ(::write(fd, text.data(), text.size()), ssize_t(text.size()));
        ::close(fd);
    }
    home.writeFile(std::string(trashPath) + "/files/second.pcm", 200, 40);
    // An info file without its file for bystander.pcm: the claim moves on to the next name.
    home.writeFile(std::string(trashPath) + "/info/bystander.pcm.trashinfo", 10, 40);
    home.handOver();
    std::vector<Entry> earlier;
    for (const auto& entry : fs::recursive_directory_iterator(home.trash()))
        if (entry.is_regular_file()) {
            struct stat st {};
            ::lstat(entry.path().c_str(), &st);
            earlier.push_back(
                {entry.path().string(), st.st_dev, st.st_ino, st.st_size, st.st_mtim});
        }
    const std::vector<Entry> before = inventory(home);

    const auto run = scanAndClean(home);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->result.moved, standardCandidates);
    EXPECT_TRUE(run->log.empty());
    EXPECT_TRUE(nothingLost(home, before, {"second.pcm", "bystander.pcm"}));
    // What the Trash held before is untouched.
    struct stat st {};
    for (const Entry& entry : earlier) {
        ASSERT_EQ(::lstat(entry.path.c_str(), &st), 0) << entry.path;
        EXPECT_EQ(st.st_ino, entry.inode) << entry.path;
        EXPECT_EQ(st.st_size, entry.size) << entry.path;
    }
}

} // namespace
