// The real program's --put-back after a cleanup of a temporary home: with --yes every file goes
// back; with no terminal to ask and no --yes nothing moves and the exit status is 1.

#include "RunProgram.h"
#include "engine/CacheCleaner.h"
#include "support/CacheRoots.h"
#include "support/TempHome.h"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace zuz;

const std::string pipDir = test::cacheRoot(CacheTarget::pip) + "ab/cd/ef/" + test::wheelLeaf + "/";

class PutBackProgram : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() == 0)
            GTEST_SKIP() << "the cache engine refuses root; run as an ordinary user";
        ::unsetenv("XDG_DATA_HOME");
        ::unsetenv("XDG_STATE_HOME");
        for (int i = 0; i < 3; ++i)
            files.push_back(home.writeFile(pipDir + "w" + std::to_string(i) + ".whl", 2000));
        const CacheCleaner cleaner(home.path());
        std::vector<ScanResult> results = cleaner.scan();
        for (ScanResult& result : results)
            result.selected = true;
        const auto idle = [] {
            return std::optional<std::string>("/sbin/init\n");
        };
        ASSERT_EQ(cleaner.clean(results, idle, nullptr, CleanupSettings{}).moved, 3);
    }

    // Standard input is /dev/null: no terminal.
    test::Outcome putBack(std::vector<std::string> arguments) const {
        const int saved = ::dup(STDIN_FILENO);
        const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        ::dup2(null, STDIN_FILENO);
        ::close(null);
        test::Outcome outcome = test::run(arguments, {"HOME=" + home.path(), "PATH=/usr/bin:/bin"});
        ::dup2(saved, STDIN_FILENO);
        ::close(saved);
        return outcome;
    }

    size_t inPlace() const {
        size_t count = 0;
        for (const std::string& file : files)
            count += fs::exists(file);
        return count;
    }

    test::TempHome home;
    std::vector<std::string> files;
};

TEST_F(PutBackProgram, WithoutTerminalOrYesMovesNothingAndFails) {
    const test::Outcome outcome = putBack({"--put-back"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err,
              "Nothing put back: no terminal to ask; add --yes to put the files back.\n");
    EXPECT_EQ(inPlace(), 0u);
}

TEST_F(PutBackProgram, YesPutsEveryFileBackOnce) {
    const test::Outcome outcome = putBack({"--put-back", "--yes"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "Put back 3 files.\n");
    EXPECT_EQ(inPlace(), 3u);
    // Nothing is left of that cleanup in the Trash.
    const test::Outcome again = putBack({"--yes", "--put-back"});
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.err, "Nothing to put back: no cleanup has files still in the Trash.\n");
}

TEST_F(PutBackProgram, FilesNoLongerInTheTrashAreNamedAndGiveStatus3) {
    const std::string trashed = home.path(".local/share/Trash/files/w1.whl");
    ASSERT_TRUE(fs::remove(trashed));
    const test::Outcome outcome = putBack({"--put-back", "--yes"});
    EXPECT_EQ(outcome.status, 3) << outcome.err;
    EXPECT_EQ(outcome.out, "Not put back: " + files[1] +
                               " (no longer in the Trash).\nPut back 2 files; 1 was no longer in "
                               "the Trash.\n");
    EXPECT_EQ(inPlace(), 2u);
}

} // namespace
