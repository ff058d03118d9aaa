#include "platform/Module.h"

#include "platform/Process.h"
#include "support/TempHome.h"

#include <climits>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace zuz::platform {
namespace {

struct BundleCase {
    const char* executableDirectory;
    std::optional<std::string> contents;
};

TEST(ModuleLocation, OnlyContentsMacOSOfAnAppIsABundle) {
    const BundleCase cases[] = {
        {"/Applications/Zuz.app/Contents/MacOS", "/Applications/Zuz.app/Contents"},
        {"/Users/a b/My Tools.app/Contents/MacOS", "/Users/a b/My Tools.app/Contents"},
        {"/x.app/Contents/MacOS", "/x.app/Contents"},
        // Look-alikes: another folder name, no .app, or the bundle's other folders.
        {"/Applications/Zuz/Contents/MacOS", std::nullopt},
        {"/Applications/Zuz.app/Contents/Resources", std::nullopt},
        {"/Applications/Zuz.app/Contents/MacOS/bin", std::nullopt},
        {"/Applications/Zuz.app/MacOS", std::nullopt},
        {"/Applications/Zuz.app/XContents/MacOS", std::nullopt},
        {"/Contents/MacOS", std::nullopt},
        {"/usr/bin", std::nullopt},
        {"/", std::nullopt},
    };
    for (const BundleCase& c : cases)
        EXPECT_EQ(bundleContentsOf(c.executableDirectory), c.contents) << c.executableDirectory;
}

TEST(ModuleLocation, ModuleIsLookedForInTheBundleThenBesideTheExecutable) {
    EXPECT_EQ(moduleCandidates("/Applications/Zuz.app/Contents/MacOS", "w.so"),
              (std::vector<std::string>{"/Applications/Zuz.app/Contents/PlugIns/w.so",
                                        "/Applications/Zuz.app/Contents/MacOS/w.so"}));
    EXPECT_EQ(moduleCandidates("/opt/zuz/bin", "w.so"),
              std::vector<std::string>{"/opt/zuz/bin/w.so"});
    EXPECT_EQ(moduleCandidates("/", "w.so"), std::vector<std::string>{"/w.so"});
    // The installed layout's folder comes last, its path made plain.
    EXPECT_EQ(moduleCandidates("/opt/zuz/bin", "w.so", "../lib/zuz-ovizivu"),
              (std::vector<std::string>{"/opt/zuz/bin/w.so", "/opt/zuz/lib/zuz-ovizivu/w.so"}));
    EXPECT_EQ(
        moduleCandidates("/usr/bin", "w.so", "../lib/x86_64-linux-gnu/zuz-ovizivu"),
        (std::vector<std::string>{"/usr/bin/w.so", "/usr/lib/x86_64-linux-gnu/zuz-ovizivu/w.so"}));
}

TEST(ModuleLocation, ExecutableDirectoryIsThisProgramsOwn) {
    const std::optional<std::string> directory = executableDirectory();
    ASSERT_TRUE(directory);
    char resolved[PATH_MAX];
    ASSERT_NE(::realpath("/proc/self/exe", resolved), nullptr);
    EXPECT_EQ(*directory + "/", std::string(resolved).substr(0, directory->size() + 1));
    EXPECT_EQ(std::string(resolved).find('/', directory->size() + 1), std::string::npos);
    // No bundle off the Mac.
    EXPECT_FALSE(applicationBundleContents());
}

// The current directory is never searched: a module there must not be loaded.
TEST(ModuleLocation, ModuleIsNeverTakenFromTheCurrentDirectory) {
    test::TempDir here;
    {
        const int fd = ::open(here.path("zuz-module-test.so").c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    char saved[PATH_MAX];
    ASSERT_NE(::getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(::chdir(here.path().c_str()), 0);
    const ModuleHandle module = openProgramModule("zuz-module-test.so");
    ASSERT_EQ(::chdir(saved), 0);
    EXPECT_EQ(module.handle, nullptr);
    EXPECT_NE(module.error.find(*executableDirectory() + "/zuz-module-test.so"), std::string::npos)
        << module.error;
}

TEST(ModuleLocation, AModuleThatCannotBeLoadedSaysWhy) {
    // This test program itself lies beside itself but is no loadable module.
    char resolved[PATH_MAX];
    ASSERT_NE(::realpath("/proc/self/exe", resolved), nullptr);
    const std::string name = std::string(resolved).substr(executableDirectory()->size() + 1);
    const ModuleHandle module = openProgramModule(name);
    EXPECT_EQ(module.handle, nullptr);
    EXPECT_FALSE(module.error.empty());
}

TEST(Pipes, BothEndsAreClosedOnExec) {
    std::optional<Pipe> pipe = openPipe();
    ASSERT_TRUE(pipe);
    for (const UniqueFd* end : {&pipe->readEnd, &pipe->writeEnd}) {
        ASSERT_TRUE(*end);
        EXPECT_NE(::fcntl(end->get(), F_GETFD) & FD_CLOEXEC, 0);
    }
    ASSERT_EQ(::write(pipe->writeEnd.get(), "x", 1), 1);
    char byte = 0;
    EXPECT_EQ(::read(pipe->readEnd.get(), &byte, 1), 1);
    EXPECT_EQ(byte, 'x');
}

} // namespace
} // namespace zuz::platform
