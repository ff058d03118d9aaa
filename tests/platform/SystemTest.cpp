#include "platform/System.h"

#include "support/TempHome.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <pwd.h>
#include <string>
#include <unistd.h>

namespace {

// Restores $HOME after each case.
class HomeVariable : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* home = std::getenv("HOME"))
            saved = home;
    }
    void TearDown() override {
        if (saved)
            ::setenv("HOME", saved->c_str(), 1);
        else
            ::unsetenv("HOME");
    }
    static std::string passwordHome() {
        const passwd* entry = ::getpwuid(::getuid());
        return entry && entry->pw_dir ? entry->pw_dir : "";
    }
    std::optional<std::string> saved;
};

TEST_F(HomeVariable, AbsoluteHomeIsUsed) {
    ::setenv("HOME", "/some/where", 1);
    EXPECT_EQ(zuz::platform::homeDirectory(), "/some/where");
}

TEST_F(HomeVariable, RelativeEmptyOrMissingHomeFallsBackToPasswordEntry) {
    for (const char* value : {"relative/home", "", "~"}) {
        ::setenv("HOME", value, 1);
        EXPECT_EQ(zuz::platform::homeDirectory(), passwordHome()) << value;
    }
    ::unsetenv("HOME");
    EXPECT_EQ(zuz::platform::homeDirectory(), passwordHome());
}

TEST(System, FreeSpaceOfExistingVolumeOnly) {
    zuz::test::TempDir dir;
    const auto free = zuz::platform::availableDiskSpace(dir.path());
    ASSERT_TRUE(free);
    EXPECT_GT(*free, 0u);
    EXPECT_LE(*free, static_cast<uint64_t>(INT64_MAX));
    EXPECT_FALSE(zuz::platform::availableDiskSpace(dir.path("missing")));
    EXPECT_FALSE(zuz::platform::availableDiskSpace(""));
}

TEST(System, ClocksMoveForward) {
    const double before = zuz::platform::monotonicSeconds();
    ::usleep(20000);
    const double after = zuz::platform::monotonicSeconds();
    EXPECT_GE(after - before, 0.019);
    EXPECT_LT(after - before, 5.0);

    // The same clock as /proc/uptime, which counts sleep, read just after it.
    double sinceBoot = 0;
    std::ifstream("/proc/uptime") >> sinceBoot;
    const double uptime = zuz::platform::systemUptime();
    EXPECT_GT(uptime, 0);
    if (sinceBoot > 0) {
        EXPECT_GE(uptime, sinceBoot);
    }
}

} // namespace
