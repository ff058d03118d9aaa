// The reports as root: the engine scans nothing for user ID 0, so every size is zero, and a line
// on standard error says why. Needs root; skips without it.
#include "RunProgram.h"
#include "platform/ByteCount.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

namespace {

using zuz::test::Outcome;
using zuz::test::run;

const char* const rootNote = "zuz-ovizivu: caches are not scanned as root, so every size is "
                             "zero; run it as your own user\n";

class RootReport : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0 || ::getuid() != 0)
            GTEST_SKIP() << "needs root (scripts/test runs the privileged tests as root)";
        // Old files in every place a cache could be, for either profile: none may count.
        const std::string wheel = std::string(50, 'a') + "/x-1.0-py3-none-any.whl";
        for (const std::string& file : std::vector<std::string>{
                 "Library/Caches/Adobe/After Effects/24.0/Disk Cache - X.noindex/0a/a.aecache",
                 "Library/Developer/Xcode/DerivedData/ModuleCache.noindex/ABC/M-1.pcm",
                 "Library/Caches/pip/wheels/aa/bb/cc/" + wheel,
                 ".cache/clang/ModuleCache/ABC/M-1.pcm", ".cache/pip/wheels/aa/bb/cc/" + wheel})
            home.writeFile(file, 100000, 30);
    }
    std::vector<std::string> environment() const {
        return {"HOME=" + home.path(), "PATH=/usr/bin:/bin"};
    }
    zuz::test::TempHome home;
};

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

TEST_F(RootReport, ScanPrintsZerosAndSaysWhy) {
    const Outcome outcome = run({"--scan"}, environment());
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, rootNote);
    const std::vector<std::string> printed = lines(outcome.out);
    ASSERT_EQ(printed.size(), 4u) << outcome.out;
    const std::string zero = ": " + zuz::platform::formatByteCount(0);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(printed[i].ends_with(zero)) << printed[i];
    EXPECT_TRUE(printed[3].starts_with("Free space: ")) << printed[3];
}

TEST_F(RootReport, HealthPrintsTenRowsAndSaysWhy) {
    const Outcome outcome = run({"--health"}, environment());
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, rootNote);
    const std::vector<std::string> printed = lines(outcome.out);
    ASSERT_EQ(printed.size(), 10u) << outcome.out;
    EXPECT_TRUE(printed[5].starts_with("Safe Cache Cleanup: Looks fine - " +
                                       zuz::platform::formatByteCount(0) + " "))
        << printed[5];
}

// --list lists nothing; --clean moves nothing, says why on one line and fails.
TEST_F(RootReport, ListFindsNothingAndCleanRefuses) {
    const Outcome list = run({"--list"}, environment());
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(list.err, rootNote);
    const std::vector<std::string> listed = lines(list.out);
    ASSERT_EQ(listed.size(), 3u) << list.out;
    for (const std::string& line : listed)
        EXPECT_TRUE(line.ends_with("\t0\ttotal\t0 files")) << line;

    const Outcome clean = run({"--clean", "pip", "--yes"}, environment());
    EXPECT_EQ(clean.status, 1);
    std::string note = rootNote;
    note.insert(note.size() - 1, "; nothing moved");
    EXPECT_EQ(clean.err, note);
    EXPECT_EQ(clean.out, "");
    EXPECT_FALSE(::access((home.path() + "/.local/share/Trash").c_str(), F_OK) == 0);
}

} // namespace
