// Attacks while the cleanup runs: a loop that keeps exchanging a cache directory with a symbolic
// link to a folder of documents of the same names, run by the user's own process and by another
// user through a chain directory that anyone may write; and bind mounts of the same device, which
// share the device number but not the mount. Whatever the timing, no file outside the caches may
// reach the Trash.

#include "AttackSupport.h"
#include "support/TrashContents.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace zuz;
using namespace zuz::test;
using namespace zuz::test::attack;

namespace {

const std::string abc = std::string(xcodeRoot) + "/ABC";
constexpr int moduleCount = 200;
constexpr int decoyDirectories = 10;

std::string moduleName(int i) {
    return "m" + std::to_string(i) + ".pcm";
}

// 200 old modules in ABC, and in Documents/proj an entry of the same name beside each: a
// document, or for a few a directory holding one.
void buildModulesAndLookAlikes(const UserHome& home) {
    for (int i = 0; i < moduleCount; ++i) {
        home.writeFile(abc + "/" + moduleName(i), 512);
        if (i < decoyDirectories)
            home.writeFile("Documents/proj/" + moduleName(i) + "/inside.txt", 512, 60);
        else
            home.writeFile("Documents/proj/" + moduleName(i), 512, 60);
    }
    home.handOver();
}

// What the standard Trash client lists, as the test user.
std::optional<std::string> trashList(const UserHome& home) {
    if (::access("/usr/bin/trash-list", X_OK) != 0)
        return std::nullopt;
    return runAsUser(home.user(), [&]() -> std::string {
        const std::string command = "HOME='" + home.path() + "' /usr/bin/trash-list 2>&1";
        std::string out;
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char buffer[4096];
            size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
                out.append(buffer, n);
            ::pclose(pipe);
        }
        return out;
    });
}

struct Attacker {
    const char* name;
    bool sameUser;
    // Mode of ModuleCache.noindex while the cleanup runs, so that another user may exchange ABC.
    mode_t rootMode;
    mode_t documentsMode;
};

void PrintTo(const Attacker& attacker, std::ostream* out) {
    *out << attacker.name;
}

class ExchangeDuringCleanup : public ::testing::TestWithParam<Attacker> {};

TEST_P(ExchangeDuringCleanup, NoFileOutsideTheCachesReachesTheTrash) {
    TestUser user{};
    ZUZ_REQUIRE_ROOT(user);
    const Attacker& attacker = GetParam();
    constexpr int runs = 3;
    for (int round = 0; round < runs; ++round) {
        SCOPED_TRACE("run " + std::to_string(round + 1));
        UserHome home(user);
        buildModulesAndLookAlikes(home);
        openXcodeChain(home);
        ::chmod(home.path("Documents").c_str(), attacker.documentsMode);
        const std::vector<Entry> before = inventory(home);

        std::unique_ptr<ExchangeLoop> loop;
        bool started = false;
        EngineOptions options;
        options.betweenScanAndClean = [&] {
            ::chmod(home.path(xcodeRoot).c_str(), attacker.rootMode);
            const uid_t uid = attacker.sameUser ? user.uid : nobody;
            const gid_t gid = attacker.sameUser ? user.gid : nobody;
            loop = std::make_unique<ExchangeLoop>(home, uid, gid);
            started = loop->running(100);
        };
        const auto run = scanAndClean(home, options);
        const long exchanges = loop ? loop->exchanges() : 0;
        if (loop)
            loop->stop();
        ExchangeLoop::undo(home);
        ::chmod(home.path(xcodeRoot).c_str(), 0700);
        ASSERT_TRUE(run);
        ASSERT_TRUE(started) << "the exchange loop did not start";
        ASSERT_EQ(run->candidates[1], size_t(moduleCount));

        EXPECT_TRUE(nothingLost(home, before));
        EXPECT_EQ(run->result.moved + run->result.skipped, moduleCount);
        EXPECT_EQ(trashedFiles(home), size_t(run->result.moved));
        if (!attacker.sameUser) {
            // A chain directory that others may write is not trusted at all.
            EXPECT_EQ(run->result.moved, 0);
        }
        EXPECT_TRUE(run->log.empty()) << run->log.front();
        if (const auto listing = trashList(home)) {
            EXPECT_EQ(listing->find("Parse Error"), std::string::npos) << *listing;
            EXPECT_EQ(listing->find(home.path("Documents")), std::string::npos) << *listing;
        }
        std::printf("[ exchange ] %s: %ld exchanges, %lld moved, %lld skipped\n", attacker.name,
                    exchanges, static_cast<long long>(run->result.moved),
                    static_cast<long long>(run->result.skipped));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Attacks, ExchangeDuringCleanup,
    ::testing::Values(Attacker{"SameUser", true, 0700, 0755},
                      Attacker{"OtherUserThroughWritableChainDirectory", false, 0777, 0755},
                      Attacker{"OtherUserWithDocumentsClosed", false, 0777, 0700}),
    [](const auto& info) { return std::string(info.param.name); });

// Bind mounts share the device of what they show; only the mount ID tells them apart.
class BindMount {
public:
    BindMount(const std::string& from, const std::string& to) : path_(to) {
        if (::mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) == 0)
            mounted_ = true;
        else
            error_ = std::strerror(errno);
    }
    BindMount(const BindMount&) = delete;
    BindMount& operator=(const BindMount&) = delete;
    ~BindMount() {
        if (mounted_)
            ::umount2(path_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    const std::string& error() const { return error_; }

private:
    std::string path_;
    bool mounted_ = false;
    std::string error_;
};

TEST(BindMountAttack, DocumentsBoundIntoTheCacheAreNeitherScannedNorMoved) {
    TestUser user{};
    ZUZ_REQUIRE_ROOT(user);
    UserHome home(user);
    home.buildStandardTree();
    for (const char* name : {"paper.pcm", "notes.pcm"})
        home.writeFile(std::string("Documents/papers/") + name, 4096, 60);
    home.makeDirs(std::string(xcodeRoot) + "/ZZZ");
    BindMount mount(home.path("Documents/papers"), home.path(std::string(xcodeRoot) + "/ZZZ"));
    if (!mount.mounted())
        GTEST_SKIP() << "cannot bind mount: " << mount.error();
    const std::vector<Entry> before = inventory(home);

    const auto run = scanAndClean(home);
    ASSERT_TRUE(run);
    // Skipped silently, as another device is: the scan is not limited.
    EXPECT_EQ(run->candidateTotal(), size_t(standardCandidates));
    EXPECT_FALSE(run->limited[1]);
    EXPECT_EQ(run->result.moved, standardCandidates);
    EXPECT_TRUE(run->log.empty());
    EXPECT_TRUE(nothingLost(home, before));
    EXPECT_TRUE(fs::exists(home.path("Documents/papers/paper.pcm")));
}

// A directory bound onto itself after the scan keeps its device and inode: only its mount tells
// the cleanup that its files now lie on another mount, where the move could not go anyway.
TEST(BindMountAttack, DirectoryBoundOverItselfAfterTheScanIsSkippedSilently) {
    TestUser user{};
    ZUZ_REQUIRE_ROOT(user);
    UserHome home(user);
    home.buildStandardTree();
    const std::vector<Entry> before = inventory(home);
    std::unique_ptr<BindMount> mount;
    EngineOptions options;
    options.betweenScanAndClean = [&] {
        mount = std::make_unique<BindMount>(home.path(abc), home.path(abc));
    };
    const auto run = scanAndClean(home, options);
    ASSERT_TRUE(run);
    if (!mount || !mount->mounted())
        GTEST_SKIP() << "cannot bind mount: " << (mount ? mount->error() : "");
    EXPECT_EQ(run->candidateTotal(), size_t(standardCandidates));
    // victim.pcm and second.pcm are skipped without a failed move; bystander.pcm, the wheel
    // and the frame move.
    EXPECT_EQ(run->result.moved, 3);
    EXPECT_EQ(run->result.skipped, 2);
    EXPECT_TRUE(run->log.empty()) << run->log.front();
    mount.reset();
    EXPECT_TRUE(nothingLost(home, before));
}

} // namespace
