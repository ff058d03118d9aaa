// Caches written by the real tools, not by this program's tests: Debian's pip fills its wheel
// cache from a home-made source package offline, clang fills its implicit module cache. The
// scan must find exactly their files, and the cleanup must take pip's wheels out of pip's own
// reckoning and into the Trash. Both run under umask 022 and under 002 (a group per user, as
// Ubuntu and Fedora set it up), where the tools leave every directory group-writable: the
// private group's write permission changes nothing.
#include "engine/CacheCleaner.h"
#include "platform/Ownership.h"
#include "platform/Profile.h"
#include "platform/Trash.h"
#include "support/CacheRoots.h"
#include "support/TempHome.h"
#include "support/ToolRun.h"
#include "support/TrashContents.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <set>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using zuz::CacheCleaner;
using zuz::CacheTarget;
using zuz::ScanResult;
using zuz::test::age;
using zuz::test::candidates;
using zuz::test::filesBelow;
using zuz::test::linuxProfile;
using zuz::test::Outcome;
using zuz::test::succeeded;
using zuz::test::TempHome;

// pip and Python as they run for a user: no version check, no prompt, no byte code written.
std::vector<std::string> pipEnvironment(const TempHome& home,
                                        const std::vector<std::string>& extra = {}) {
    std::vector<std::string> quiet = {"PIP_DISABLE_PIP_VERSION_CHECK=1", "PIP_NO_INPUT=1",
                                      "PYTHONDONTWRITEBYTECODE=1"};
    quiet.insert(quiet.end(), extra.begin(), extra.end());
    return zuz::test::toolEnvironment(home.path(), quiet);
}

// Whether some directory below `root` (itself included) is group-writable.
bool anyGroupWritable(const std::string& root) {
    struct stat st {};
    bool found = ::stat(root.c_str(), &st) == 0 && (st.st_mode & S_IWGRP);
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error);
         !found && !error && it != fs::recursive_directory_iterator(); it.increment(error))
        found =
            it->is_directory() && ::stat(it->path().c_str(), &st) == 0 && (st.st_mode & S_IWGRP);
    return found;
}

// The parameter is the tools' umask.
class RealCaches : public ::testing::TestWithParam<mode_t> {
protected:
    void SetUp() override {
        if (::geteuid() == 0)
            GTEST_SKIP() << "the cache engine refuses user ID 0; run as an ordinary user "
                            "(scripts/test does)";
        // The Trash of the temporary home, not one the environment names.
        ::unsetenv("XDG_DATA_HOME");
        if (GetParam() & S_IWGRP)
            return;
        // A group per user: scripts/test makes its user with useradd's private group.
        ASSERT_EQ(zuz::platform::privateGroupOf(::getuid()), ::getgid())
            << "umask 002 is harmless only for a user whose primary group is theirs alone";
    }
    void TearDown() override { ::umask(saved); }

    // The tools' files are made under the parameter's umask.
    Outcome run(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                const std::string& directory) const {
        ::umask(GetParam());
        return zuz::test::run(argv, environment, directory);
    }
    void expectTheUmasksModes(const std::string& root) const {
        EXPECT_EQ(anyGroupWritable(root), !(GetParam() & S_IWGRP)) << root;
    }

    mode_t saved = ::umask(022);
    TempHome home;
    zuz::test::TempDir work{"zuz-tool"};
};

TEST_P(RealCaches, PipWheelsAreFoundCleanedAndGoneFromPipsCache) {
    const std::string python = "/usr/bin/python3";
    if (!fs::exists(python) ||
        !succeeded(run({python, "-m", "pip", "--version"}, pipEnvironment(home), work.path())))
        GTEST_SKIP()
            << "needs Debian's python3-pip and python3-setuptools (scripts/test installs them)";
    std::string root = home.path(zuz::test::cacheRoot(CacheTarget::pip));
    root.pop_back(); // the trailing "/"
    std::vector<std::string> extra;
    if (!linuxProfile())
        extra.push_back("PIP_CACHE_DIR=" + fs::path(root).parent_path().string());
    const std::vector<std::string> environment = pipEnvironment(home, extra);

    // Three versions of a tiny package as source archives, built into wheels offline.
    const std::string dist = work.path("dist");
    for (const char* version : {"1.0", "1.1", "1.2"}) {
        const std::string source = work.path(std::string("src-") + version);
        fs::create_directories(source);
        std::ofstream(source + "/setup.py")
            << "from setuptools import setup\nsetup(name='zuzdemo', version='" << version
            << "', py_modules=['zuzdemo'])\n";
        std::ofstream(source + "/zuzdemo.py") << "VALUE = 1\n";
        std::ofstream(source + "/README.txt") << "A package for the cache tests.\n";
        ASSERT_TRUE(
            succeeded(run({python, "setup.py", "-q", "sdist", "-d", dist}, environment, source)))
            << version;
    }
    for (const char* version : {"1.0", "1.1", "1.2"})
        ASSERT_TRUE(succeeded(
            run({python, "-m", "pip", "wheel", "-q", "--no-index", "--no-build-isolation",
                 "--find-links", dist, "-w", work.path("out"), std::string("zuzdemo==") + version},
                environment, work.path())))
            << version;

    // pip's own layout: 2/2/2/50 hex folders, each with the wheel and its origin.json.
    const std::set<std::string> wheels = filesBelow(root, ".whl");
    ASSERT_EQ(wheels.size(), 3u) << root;
    for (const std::string& wheel : wheels)
        EXPECT_THAT(wheel, testing::MatchesRegex("[0-9a-f]{2}/[0-9a-f]{2}/[0-9a-f]{2}/[0-9a-f]{50}/"
                                                 "zuzdemo-1\\.[0-2]-py3-none-any\\.whl"));
    EXPECT_EQ(filesBelow(root, "origin.json").size(), 3u);
    expectTheUmasksModes(root);

    // Fresh files are left alone; aged ones are exactly pip's wheels.
    const CacheCleaner cleaner(home.path());
    EXPECT_TRUE(cleaner.scan(CacheTarget::pip).candidates.empty());
    age(home.path(), 30);
    std::vector<ScanResult> results = cleaner.scan();
    ASSERT_EQ(results.size(), 3u);
    EXPECT_TRUE(results[0].candidates.empty());
    EXPECT_TRUE(results[1].candidates.empty());
    EXPECT_EQ(candidates(results[2]), wheels);
    EXPECT_FALSE(results[2].limited);

    const Outcome listed = run({python, "-m", "pip", "cache", "list"}, environment, work.path());
    ASSERT_TRUE(succeeded(listed));
    EXPECT_THAT(listed.out, testing::HasSubstr("zuzdemo-1.1-py3-none-any.whl"));

    results[2].selected = true;
    std::vector<std::string> messages;
    const zuz::CleanupResult outcome =
        zuz::test::cleanIntoTrash(cleaner, results, home.path(), messages);
    EXPECT_EQ(outcome.moved, 3) << testing::PrintToString(messages);
    EXPECT_EQ(outcome.skipped, 0);
    EXPECT_THAT(messages, testing::IsEmpty());

    // Gone from pip's reckoning, kept in the Trash with where they came from.
    const Outcome after = run({python, "-m", "pip", "cache", "list"}, environment, work.path());
    ASSERT_TRUE(succeeded(after));
    EXPECT_THAT(after.out, testing::Not(testing::HasSubstr("zuzdemo")));
    EXPECT_TRUE(filesBelow(root, ".whl").empty());
    EXPECT_EQ(filesBelow(root, "origin.json").size(), 3u); // only the wheels move
    std::set<std::string> trashed;
    for (const zuz::test::TrashEntry& entry :
         zuz::test::trashEntries(home.path(".local/share/Trash"))) {
        EXPECT_TRUE(entry.hasFile && entry.hasInfo) << entry.name;
        if (entry.originalPath)
            trashed.insert(fs::relative(*entry.originalPath, root).string());
    }
    EXPECT_EQ(trashed, wheels);
}

TEST_P(RealCaches, ClangModulesAreExactlyTheModuleCachesPcmFiles) {
    const std::string clang = "/usr/bin/clang++";
    if (!fs::exists(clang))
        GTEST_SKIP() << "needs clang (scripts/test installs it)";
    const std::string root = home.path(zuz::test::cacheRoot(CacheTarget::xcode));
    std::vector<std::string> arguments = {clang,      "-fmodules", "-fimplicit-module-maps",
                                          "-I",       "include",   "-c",
                                          "main.cpp", "-o",        "main.o"};
    // The Mac's profile names Xcode's folder, which clang on Linux is told to use.
    if (!linuxProfile())
        arguments.push_back("-fmodules-cache-path=" + root);

    // Two modules, one importing the other.
    fs::create_directories(work.path("include"));
    std::ofstream(work.path("include/module.modulemap"))
        << "module Alpha { header \"alpha.h\" export * }\n"
           "module Beta { header \"beta.h\" export * }\n";
    std::ofstream(work.path("include/alpha.h")) << "inline int alpha() { return 1; }\n";
    std::ofstream(work.path("include/beta.h"))
        << "#include \"alpha.h\"\ninline int beta() { return alpha() + 1; }\n";
    std::ofstream(work.path("main.cpp")) << "#include \"beta.h\"\nint main() { return beta(); }\n";
    ASSERT_TRUE(succeeded(run(arguments, pipEnvironment(home), work.path())));

    // <hash>/<Module>-<hash>.pcm, beside an index that is not a module.
    const std::set<std::string> modules = filesBelow(root, ".pcm");
    ASSERT_EQ(modules.size(), 2u) << root;
    expectTheUmasksModes(root);
    for (const std::string& module : modules)
        EXPECT_THAT(module, testing::MatchesRegex("[0-9A-Z]+/(Alpha|Beta)-[0-9A-Z]+\\.pcm"));

    age(home.path(), 30);
    const CacheCleaner cleaner(home.path());
    std::vector<ScanResult> results = cleaner.scan();
    EXPECT_EQ(candidates(results[1]), modules);
    EXPECT_FALSE(results[1].limited);
    EXPECT_TRUE(results[0].candidates.empty());
    EXPECT_TRUE(results[2].candidates.empty());

    // And into the Trash, every module, nothing else.
    results[1].selected = true;
    std::vector<std::string> messages;
    const zuz::CleanupResult outcome =
        zuz::test::cleanIntoTrash(cleaner, results, home.path(), messages);
    EXPECT_EQ(outcome.moved, 2) << testing::PrintToString(messages);
    EXPECT_EQ(outcome.skipped, 0);
    EXPECT_TRUE(filesBelow(root, ".pcm").empty());
    std::set<std::string> trashed;
    for (const zuz::test::TrashEntry& entry :
         zuz::test::trashEntries(home.path(".local/share/Trash")))
        if (entry.hasFile && entry.hasInfo && entry.originalPath)
            trashed.insert(fs::relative(*entry.originalPath, root).string());
    EXPECT_EQ(trashed, modules);
}

INSTANTIATE_TEST_SUITE_P(Umask, RealCaches, testing::Values(mode_t{022}, mode_t{002}),
                         [](const testing::TestParamInfo<mode_t>& info) {
                             return info.param == 002 ? std::string("Umask002")
                                                      : std::string("Umask022");
                         });

} // namespace
