// The window run as root: the engine scans nothing, and the status line and the log say so in
// the words of the command-line note. Needs root.
#include "WindowTestSupport.h"

#include <unistd.h>

namespace zuz::test {
namespace {

using RootWindowTest = WindowFixture;

TEST_F(RootWindowTest, SaysWhyEverySizeIsZero) {
    if (::geteuid() != 0 || ::getuid() != 0)
        GTEST_SKIP() << "needs root (scripts/test runs the privileged tests as root)";
    home.writeFile(".cache/pip/wheels/aa/bb/cc/x.whl", 100000);
    launch();
    const QString note = "Caches are not scanned as root, so every size is zero; run it as your "
                         "own user.";
    EXPECT_EQ(probe->statusLabel()->text(), note);
    EXPECT_EQ(logText(), note);

    // Scan stays usable and finds nothing; the note stays.
    ASSERT_TRUE(probe->scanButton()->isEnabled());
    probe->scanButton()->click();
    ASSERT_TRUE(waitFor([&] { return !probe->isBusy() && logText().contains("Scan complete."); }));
    EXPECT_EQ(probe->statusLabel()->text(), note);
    EXPECT_EQ(logText(), "Scan complete.\n" + note);
    EXPECT_EQ(probe->recoverableValueLabel()->text(), "Zero KB");
    EXPECT_TRUE(probe->scanButton()->isEnabled());
}

} // namespace
} // namespace zuz::test
