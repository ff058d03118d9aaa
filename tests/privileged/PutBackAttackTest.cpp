// Attacks while Put Back runs: a loop that keeps exchanging the directory the files go back to
// with a symbolic link to an empty folder of documents, run by the user's own process and by
// another user through a cache root that anyone may write. Whatever the timing, every file ends
// in its own place or stays in the Trash with its info file, and nothing reaches the documents.

#include "AttackSupport.h"
#include "engine/PutBack.h"
#include "support/TrashContents.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <sstream>
#include <sys/mman.h>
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

struct Attacker {
    const char* name;
    bool sameUser;
    mode_t rootMode; // of the cache root while Put Back runs
};

void PrintTo(const Attacker& attacker, std::ostream* out) {
    *out << attacker.name;
}

class ExchangeDuringPutBack : public ::testing::TestWithParam<Attacker> {};

TEST_P(ExchangeDuringPutBack, EveryFileIsInItsPlaceOrInTheTrash) {
    TestUser user{};
    ZUZ_REQUIRE_ROOT(user);
    const Attacker& attacker = GetParam();
    UserHome home(user);
    for (int i = 0; i < moduleCount; ++i)
        home.writeFile(abc + "/m" + std::to_string(i) + ".pcm", 512);
    home.makeDirs("Documents/proj");
    home.handOver();
    openXcodeChain(home);
    ::chmod(home.path("Documents").c_str(), 0755);
    ::chmod(home.path("Documents/proj").c_str(), 0777);
    const std::vector<Entry> before = inventory(home);
    // The cleanup of the window and the command line: into the Trash, with the journal.
    const auto moved = runAsUser(user, [&]() -> std::string {
        ::setenv("HOME", home.path().c_str(), 1);
        ::unsetenv("XDG_DATA_HOME");
        const CacheCleaner cleaner(home.path());
        std::vector<ScanResult> results = cleaner.scan();
        for (ScanResult& result : results)
            result.selected = true;
        return std::to_string(cleaner.clean(results, idleProcessList, {}, CleanupSettings{}).moved);
    });
    ASSERT_EQ(moved, std::to_string(moduleCount));

    ::chmod(home.path(xcodeRoot).c_str(), attacker.rootMode);
    const uid_t uid = attacker.sameUser ? user.uid : nobody;
    const gid_t gid = attacker.sameUser ? user.gid : nobody;
    auto loop = std::make_unique<ExchangeLoop>(home, uid, gid);
    const bool started = loop->running(100);
    const auto text = runAsUser(user, [&]() -> std::string {
        ::setenv("HOME", home.path().c_str(), 1);
        ::unsetenv("XDG_DATA_HOME");
        const PutBackResult result = PutBack(home.path()).run();
        std::ostringstream out;
        out << result.putBack << ' ' << result.notPutBack.size() << ' ' << result.failed;
        return out.str();
    });
    const long exchanges = loop->exchanges();
    loop->stop();
    ExchangeLoop::undo(home);
    ::chmod(home.path(xcodeRoot).c_str(), 0700);
    ASSERT_TRUE(started) << "the exchange loop did not start";
    ASSERT_TRUE(text);
    std::istringstream in(*text);
    long long back = -1, notBack = -1;
    int failed = 1;
    in >> back >> notBack >> failed;
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(back + notBack, moduleCount);

    // In place, or in the Trash with its info file: nowhere else, and nothing lost.
    EXPECT_TRUE(nothingLost(home, before));
    size_t inPlace = 0;
    for (int i = 0; i < moduleCount; ++i)
        inPlace += fs::exists(home.path(abc + "/m" + std::to_string(i) + ".pcm"));
    EXPECT_EQ(inPlace, size_t(back));
    EXPECT_EQ(trashedFiles(home), size_t(moduleCount - back));
    EXPECT_TRUE(fs::is_empty(home.path("Documents/proj")));
    if (!attacker.sameUser) {
        // A cache root that others may write is not the user's alone: nothing goes back into it.
        EXPECT_EQ(back, 0);
    }
    std::printf("[ exchange ] %s: %ld exchanges, %lld put back, %lld not\n", attacker.name,
                exchanges, back, notBack);
}

INSTANTIATE_TEST_SUITE_P(Attacks, ExchangeDuringPutBack,
                         ::testing::Values(Attacker{"SameUser", true, 0700},
                                           Attacker{"OtherUserThroughWritableRoot", false, 0777}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
