// Caches written by the developer tools themselves, offline in a temporary home: npm from a
// packed local tarball, pnpm installing projects from local tarballs, Go building a local module,
// ccache compiling a file twice, and pip downloading from a simple index on the loopback address.
// Each time the scan finds exactly the old files its rule names, the cleanup moves them to the
// Trash, the files the rule must not touch stay, and the tool still works: it fetches or builds
// again what went missing and its own check passes.
#include "engine/CacheCleaner.h"
#include "platform/Profile.h"
#include "platform/Trash.h"
#include "support/CacheRoots.h"
#include "support/TempHome.h"
#include "support/ToolRun.h"

#include <chrono>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using zuz::CacheCleaner;
using zuz::CacheTarget;
using zuz::ScanResult;
using zuz::test::candidates;
using zuz::test::filesBelow;
using zuz::test::linuxProfile;
using zuz::test::Outcome;
using zuz::test::succeeded;

// The files below `root` (relative paths) last modified more than `days` ago.
std::set<std::string> olderThan(const std::string& root, double days) {
    std::set<std::string> old;
    for (const std::string& file : filesBelow(root, "")) {
        struct stat st {};
        if (::stat((root + "/" + file).c_str(), &st) == 0 &&
            double(st.st_mtim.tv_sec) < zuz::test::secondsAgo(days))
            old.insert(file);
    }
    return old;
}

std::set<std::string> matching(const std::set<std::string>& files,
                               const std::function<bool(const std::string&)>& keep) {
    std::set<std::string> kept;
    for (const std::string& file : files)
        if (keep(file))
            kept.insert(file);
    return kept;
}

// Makes one file of `root` as young as now.
void refresh(const std::string& path) {
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), nullptr, AT_SYMLINK_NOFOLLOW), 0) << path;
}

class DeveloperToolCaches : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() == 0)
            GTEST_SKIP() << "the cache engine refuses user ID 0; run as an ordinary user "
                            "(scripts/test does)";
        ::unsetenv("XDG_DATA_HOME");
    }

    // The cache root of `target` in the temporary home, without its trailing "/".
    std::string rootOf(CacheTarget target) const {
        std::string root = home.path(zuz::test::cacheRoot(target));
        root.pop_back();
        return root;
    }

    std::vector<std::string> environment(const std::vector<std::string>& extra = {}) const {
        return zuz::test::toolEnvironment(home.path(), extra);
    }

    Outcome run(const std::vector<std::string>& argv, const std::vector<std::string>& env) const {
        return zuz::test::run(argv, env, work.path());
    }

    // Scans `target`, moves every candidate to the home's Trash with a process list on which
    // nothing is busy, and gives the candidates' paths.
    std::set<std::string> scanAndClean(CacheTarget target) {
        const CacheCleaner cleaner(home.path());
        ScanResult result = cleaner.scan(target);
        EXPECT_TRUE(result.rootFound) << target.rawValue();
        EXPECT_FALSE(result.limited);
        const std::set<std::string> found = candidates(result);
        result.selected = true;
        std::vector<std::string> messages;
        const zuz::CleanupResult outcome =
            zuz::test::cleanIntoTrash(cleaner, {result}, home.path(), messages);
        EXPECT_EQ(outcome.moved, int64_t(found.size())) << testing::PrintToString(messages);
        EXPECT_EQ(outcome.skipped, 0);
        EXPECT_THAT(messages, testing::IsEmpty());
        return found;
    }

    zuz::test::TempHome home;
    zuz::test::TempDir work{"zuz-tool"};
};

TEST_F(DeveloperToolCaches, NpmContentGoesAndNpmFetchesItAgainFromTheTarball) {
    const std::string npm = "/usr/bin/npm";
    if (!fs::exists(npm))
        GTEST_SKIP() << "needs npm (scripts/test installs it)";
    // No registry to reach: everything comes from local tarballs.
    const auto env =
        environment({"npm_config_registry=http://127.0.0.1:9/", "npm_config_update_notifier=false",
                     "npm_config_fund=false", "npm_config_audit=false", "npm_config_offline=true"});
    for (const char* name : {"zuz-first", "zuz-second"}) {
        const std::string source = work.path(std::string("src-") + name);
        fs::create_directories(source);
        std::ofstream(source + "/package.json")
            << "{\"name\":\"" << name << "\",\"version\":\"1.0.0\"}\n";
        std::ofstream(source + "/index.js") << "module.exports = '" << name << "';\n";
        // npm pack keeps what it packs in its own cache: not in the one under test.
        std::vector<std::string> packing = env;
        packing.push_back("npm_config_cache=" + work.path("pack-cache"));
        ASSERT_TRUE(succeeded(zuz::test::run(
            {npm, "pack", "--silent", "--pack-destination", work.path()}, packing, source)))
            << name;
    }
    const std::string first = work.path("zuz-first-1.0.0.tgz");
    const std::string second = work.path("zuz-second-1.0.0.tgz");
    ASSERT_TRUE(succeeded(run({npm, "cache", "add", first}, env)));

    const std::string root = rootOf(CacheTarget::npm);
    const std::set<std::string> firstContent = filesBelow(root + "/content-v2", "");
    ASSERT_FALSE(firstContent.empty()) << root;
    for (const std::string& file : firstContent)
        EXPECT_THAT(file, testing::MatchesRegex("sha512/[0-9a-f]{2}/[0-9a-f]{2}/[0-9a-f]{124}"));
    EXPECT_TRUE(CacheCleaner(home.path()).scan(CacheTarget::npm).candidates.empty());

    // The first package's files grow old; the second one's are young.
    zuz::test::age(home.path(), 30);
    ASSERT_TRUE(succeeded(run({npm, "cache", "add", second}, env)));
    const std::set<std::string> index = filesBelow(root + "/index-v5", "");
    ASSERT_GE(index.size(), 2u);
    const std::set<std::string> allContent = filesBelow(root + "/content-v2", "");
    ASSERT_GT(allContent.size(), firstContent.size());

    std::set<std::string> expected;
    for (const std::string& file : firstContent)
        expected.insert("content-v2/" + file);
    EXPECT_EQ(scanAndClean(CacheTarget::npm), expected);

    // The index and the young content stay; npm's own check passes and the same command
    // fetches the missing content again.
    EXPECT_EQ(filesBelow(root + "/index-v5", ""), index);
    EXPECT_EQ(filesBelow(root + "/content-v2", "").size(), allContent.size() - firstContent.size());
    EXPECT_TRUE(succeeded(run({npm, "cache", "verify"}, env)));
    ASSERT_TRUE(succeeded(run({npm, "cache", "add", first}, env)));
    EXPECT_EQ(filesBelow(root + "/content-v2", ""), allContent);
    EXPECT_TRUE(succeeded(run({npm, "cache", "verify"}, env)));
}

// The store files with `links` names, relative to the store's root.
std::set<std::string> withLinks(const std::string& root, const std::set<std::string>& files,
                                nlink_t links) {
    return matching(files, [&](const std::string& file) {
        struct stat st {};
        return ::stat((root + "/" + file).c_str(), &st) == 0 && st.st_nlink == links;
    });
}

TEST_F(DeveloperToolCaches, PnpmStoreFilesNoProjectLinksToGoAndPnpmFetchesThemAgain) {
    // Through Node.js, as its own launcher does when its install scripts did not run.
    const std::string pnpm = ZUZ_PNPM;
    if (!fs::exists(pnpm) || !fs::exists("/usr/bin/npm") || !fs::exists("/usr/bin/node"))
        GTEST_SKIP() << "needs npm and pnpm (scripts/test installs pnpm into the build tree)";
    const std::string root = rootOf(CacheTarget::pnpm);
    const auto env = environment(
        {"npm_config_registry=http://127.0.0.1:9/", "npm_config_update_notifier=false"});
    // Three packages, each with files of its own; the first has an executable.
    for (const char* name : {"zuz-linked", "zuz-unlinked", "zuz-young"}) {
        const std::string source = work.path(std::string("src-") + name);
        fs::create_directories(source);
        std::ofstream(source + "/package.json")
            << "{\"name\":\"" << name << "\",\"version\":\"1.0.0\""
            << (std::string(name) == "zuz-linked" ? ",\"bin\":{\"zuzlinked\":\"cli.js\"}" : "")
            << "}\n";
        std::ofstream(source + "/index.js") << "module.exports = '" << name << "';\n";
        if (std::string(name) == "zuz-linked") {
            std::ofstream(source + "/cli.js") << "#!/usr/bin/env node\nconsole.log('zuz');\n";
            fs::permissions(source + "/cli.js", fs::perms::owner_exec, fs::perm_options::add);
        }
        std::vector<std::string> packing = env;
        packing.push_back("npm_config_cache=" + work.path("pack-cache"));
        ASSERT_TRUE(succeeded(
            zuz::test::run({"/usr/bin/npm", "pack", "--silent", "--pack-destination", work.path()},
                           packing, source)))
            << name;
        const std::string project = work.path(std::string("project-") + name);
        fs::create_directories(project);
        std::ofstream(project + "/package.json")
            << "{\"name\":\"project-" << name << "\",\"version\":\"1.0.0\",\"dependencies\":{\""
            << name << "\":\"file:../" << name << "-1.0.0.tgz\"}}\n";
    }
    // The store of the build's profile: pnpm's own default on Linux, the Mac's folder named.
    std::vector<std::string> install = {"/usr/bin/node", pnpm, "install", "--offline"};
    if (!linuxProfile())
        install.insert(install.end(), {"--store-dir", root});
    const auto installIn = [&](const char* name) {
        return zuz::test::run(install, env, work.path(std::string("project-") + name));
    };
    for (const char* name : {"zuz-linked", "zuz-unlinked"}) {
        const Outcome installed = installIn(name);
        ASSERT_TRUE(succeeded(installed))
            << name << " (" << installed.status << "): " << installed.out;
    }
    const auto storeFiles = [&] {
        return matching(filesBelow(root, ""), [](const std::string& file) {
            return file.find("/files/") != std::string::npos;
        });
    };
    const std::set<std::string> installed = storeFiles();
    ASSERT_FALSE(installed.empty()) << root;
    for (const std::string& file : installed)
        EXPECT_THAT(file, testing::MatchesRegex("v[0-9]+/files/[0-9a-f]{2}/[0-9a-f]+(-exec)?"));
    EXPECT_THAT(installed, testing::Contains(testing::EndsWith("-exec")));
    // Every file is linked into its project; the second project goes away.
    EXPECT_EQ(withLinks(root, installed, 1), std::set<std::string>{});
    fs::remove_all(work.path("project-zuz-unlinked/node_modules"));
    const std::set<std::string> unlinked = withLinks(root, installed, 1);
    ASSERT_FALSE(unlinked.empty());
    const std::set<std::string> linked = withLinks(root, installed, 2);
    ASSERT_FALSE(linked.empty());

    // Everything grows old; a third project comes and goes, its files young.
    zuz::test::age(root, 30);
    ASSERT_TRUE(succeeded(installIn("zuz-young")));
    fs::remove_all(work.path("project-zuz-young/node_modules"));
    const std::set<std::string> young = withLinks(root, storeFiles(), 1);
    ASSERT_GT(young.size(), unlinked.size());
    const std::set<std::string> others = matching(filesBelow(root, ""), [](const std::string& f) {
        return f.find("/files/") == std::string::npos;
    });
    ASSERT_FALSE(others.empty()); // the index

    // Empty files take no space: they stay too.
    const std::set<std::string> expected = matching(
        unlinked, [&](const std::string& file) { return fs::file_size(root + "/" + file) > 0; });
    EXPECT_EQ(scanAndClean(CacheTarget::pnpm), expected);
    for (const std::string& file : linked)
        EXPECT_TRUE(fs::exists(root + "/" + file)) << "linked into a project: " << file;
    for (const std::string& file : young)
        EXPECT_EQ(fs::exists(root + "/" + file), !expected.contains(file)) << file;
    for (const std::string& file : others)
        EXPECT_TRUE(fs::exists(root + "/" + file)) << file;

    // pnpm's own check passes in the project that kept its files; the project whose files went
    // installs again from its tarball, and they are back in the store.
    std::vector<std::string> status = {"/usr/bin/node", pnpm, "store", "status"};
    if (!linuxProfile())
        status.insert(status.end(), {"--store-dir", root});
    EXPECT_TRUE(succeeded(zuz::test::run(status, env, work.path("project-zuz-linked"))));
    ASSERT_TRUE(succeeded(installIn("zuz-unlinked")));
    EXPECT_TRUE(fs::exists(work.path("project-zuz-unlinked/node_modules/zuz-unlinked/index.js")));
    for (const std::string& file : expected)
        EXPECT_TRUE(fs::exists(root + "/" + file)) << file;
    EXPECT_TRUE(succeeded(zuz::test::run(status, env, work.path("project-zuz-unlinked"))));
}

TEST_F(DeveloperToolCaches, GoBuildCacheGoesAndGoBuildsAgain) {
    const std::string go = "/usr/bin/go";
    if (!fs::exists(go))
        GTEST_SKIP() << "needs Debian's golang-go (scripts/test installs it)";
    const std::string root = rootOf(CacheTarget::goBuild);
    std::vector<std::string> extra = {"GOFLAGS=-mod=mod", "GOPROXY=off", "GOTOOLCHAIN=local",
                                      "CGO_ENABLED=0", "GOPATH=" + home.path("go")};
    if (!linuxProfile())
        extra.push_back("GOCACHE=" + root);
    const auto env = environment(extra);
    std::ofstream(work.path("go.mod")) << "module example.com/zuzdemo\n\ngo 1.19\n";
    std::ofstream(work.path("main.go"))
        << "package main\n\nimport \"fmt\"\n\nfunc main() { fmt.Println(\"zuz\") }\n";
    const std::vector<std::string> build = {go, "build", "-o", work.path("zuzdemo"), "."};
    ASSERT_TRUE(succeeded(run(build, env)));

    const auto isEntry = [](const std::string& file) {
        return file.ends_with("-a") || file.ends_with("-d");
    };
    const std::set<std::string> entries = matching(filesBelow(root, ""), isEntry);
    ASSERT_FALSE(entries.empty()) << root;
    for (const std::string& file : entries)
        EXPECT_THAT(file, testing::MatchesRegex("[0-9a-f]{2}/[0-9a-f]{64}-[ad]"));
    EXPECT_TRUE(CacheCleaner(home.path()).scan(CacheTarget::goBuild).candidates.empty());

    zuz::test::age(root, 30);
    const std::string young = *entries.rbegin();
    refresh(root + "/" + young);
    // Empty outputs take no space: they stay too.
    const std::set<std::string> expected = matching(entries, [&](const std::string& file) {
        return file != young && fs::file_size(root + "/" + file) > 0;
    });
    ASSERT_FALSE(expected.empty());
    const std::set<std::string> others =
        matching(filesBelow(root, ""), [&](const std::string& file) { return !isEntry(file); });
    ASSERT_FALSE(others.empty()); // README, trim.txt
    EXPECT_EQ(scanAndClean(CacheTarget::goBuild), expected);

    EXPECT_TRUE(fs::exists(root + "/" + young));
    for (const std::string& file : others)
        EXPECT_TRUE(fs::exists(root + "/" + file)) << file;
    fs::remove(work.path("zuzdemo"));
    ASSERT_TRUE(succeeded(run(build, env)));
    const Outcome ran = run({work.path("zuzdemo")}, env);
    EXPECT_TRUE(succeeded(ran));
    EXPECT_EQ(ran.out, "zuz\n");
    EXPECT_GT(matching(filesBelow(root, ""), isEntry).size(), 1u);
}

TEST_F(DeveloperToolCaches, CcacheResultsGoAndCcacheCompilesAgain) {
    const std::string ccache = "/usr/bin/ccache";
    if (!fs::exists(ccache) || !fs::exists("/usr/bin/gcc"))
        GTEST_SKIP() << "needs Debian's ccache and gcc (scripts/test installs them)";
    const std::string root = rootOf(CacheTarget::ccache);
    std::vector<std::string> extra;
    if (!linuxProfile())
        extra.push_back("CCACHE_DIR=" + root);
    const auto env = environment(extra);
    std::ofstream(work.path("first.c")) << "int first(int x) { return x * 2; }\n";
    std::ofstream(work.path("second.c")) << "int second(int x) { return x * 3; }\n";
    const auto compile = [&](const char* name) {
        return run({ccache, "gcc", "-c", work.path(std::string(name) + ".c"), "-o",
                    work.path(std::string(name) + ".o")},
                   env);
    };
    const auto hits = [&] {
        const Outcome stats = run({ccache, "--print-stats"}, env);
        EXPECT_TRUE(succeeded(stats));
        const size_t at = stats.out.find("direct_cache_hit\t");
        return at == std::string::npos ? -1 : std::stol(stats.out.substr(at + 17));
    };
    ASSERT_TRUE(succeeded(compile("first")));
    ASSERT_TRUE(succeeded(compile("first")));
    EXPECT_EQ(hits(), 1);

    const auto isEntry = [](const std::string& file) {
        return file.ends_with("R") || file.ends_with("M");
    };
    const std::set<std::string> firstEntries = matching(filesBelow(root, ""), isEntry);
    ASSERT_EQ(firstEntries.size(), 2u) << root; // a result and a manifest
    for (const std::string& file : firstEntries)
        EXPECT_THAT(file, testing::MatchesRegex("[0-9a-f]/[0-9a-f]/[0-9a-v]+[RM]"));

    // The first file's entries grow old; the second file's are young.
    zuz::test::age(root, 30);
    ASSERT_TRUE(succeeded(compile("second")));
    const std::set<std::string> others =
        matching(filesBelow(root, ""), [&](const std::string& file) { return !isEntry(file); });
    ASSERT_FALSE(others.empty()); // stats, CACHEDIR.TAG, ccache.conf
    const std::set<std::string> all = matching(filesBelow(root, ""), isEntry);
    EXPECT_EQ(scanAndClean(CacheTarget::ccache), firstEntries);

    for (const std::string& file : others)
        EXPECT_TRUE(fs::exists(root + "/" + file)) << file;
    EXPECT_EQ(matching(filesBelow(root, ""), isEntry).size(), all.size() - firstEntries.size());
    // A miss compiles again and refills the cache; the next run hits.
    ASSERT_TRUE(succeeded(compile("first")));
    EXPECT_EQ(hits(), 1);
    ASSERT_TRUE(succeeded(compile("first")));
    EXPECT_EQ(hits(), 2);
    EXPECT_EQ(matching(filesBelow(root, ""), isEntry), all);
    EXPECT_TRUE(succeeded(run({ccache, "--show-stats"}, env)));
}

// A simple index on 127.0.0.1 whose answers may be cached, as an index's files are; pip keeps
// its HTTP cache only for hosts it trusts.
class LoopbackIndex {
public:
    LoopbackIndex(const std::string& directory) {
        const std::string script = directory + "/serve.py";
        std::ofstream(script)
            << "import http.server, sys\n"
               "class Handler(http.server.SimpleHTTPRequestHandler):\n"
               "    def end_headers(self):\n"
               "        self.send_header('Cache-Control', 'max-age=3600')\n"
               "        super().end_headers()\n"
               "    def log_message(self, *args):\n"
               "        pass\n"
               "server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)\n"
               "print(server.server_address[1], flush=True)\n"
               "server.serve_forever()\n";
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
        posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
        const char* argv[] = {"/usr/bin/python3", script.c_str(), nullptr};
        const char* envp[] = {"PATH=/usr/bin:/bin", nullptr};
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, const_cast<char**>(argv),
                        const_cast<char**>(envp)) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(ends[1]);
        // The port, once the server listens.
        std::string line;
        char c;
        while (pid_ > 0 && ::read(ends[0], &c, 1) == 1 && c != '\n')
            line += c;
        ::close(ends[0]);
        if (!line.empty())
            url_ = "http://127.0.0.1:" + line + "/simple/";
    }
    ~LoopbackIndex() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& url() const { return url_; }

private:
    pid_t pid_ = -1;
    std::string url_;
};

TEST_F(DeveloperToolCaches, PipHttpCacheGoesAndPipDownloadsAgain) {
    const std::string python = "/usr/bin/python3";
    if (!fs::exists(python) || !succeeded(run({python, "-m", "pip", "--version"}, environment())))
        GTEST_SKIP() << "needs Debian's python3-pip (scripts/test installs it)";
    const std::string root = rootOf(CacheTarget::pipHttp);
    std::vector<std::string> extra = {"PIP_DISABLE_PIP_VERSION_CHECK=1", "PIP_NO_INPUT=1",
                                      "PYTHONDONTWRITEBYTECODE=1"};
    if (!linuxProfile())
        extra.push_back("PIP_CACHE_DIR=" + fs::path(root).parent_path().string());
    const auto env = environment(extra);

    // Two versions of a tiny package as source archives in a simple index.
    const std::string index = work.path("index/simple/zuzdemo");
    fs::create_directories(index);
    std::ofstream page(index + "/index.html");
    page << "<html><body>\n";
    for (const char* version : {"1.0", "1.1"}) {
        const std::string source = work.path(std::string("src-") + version);
        fs::create_directories(source);
        std::ofstream(source + "/setup.py")
            << "from setuptools import setup\nsetup(name='zuzdemo', version='" << version
            << "', py_modules=['zuzdemo'])\n";
        std::ofstream(source + "/zuzdemo.py") << "VALUE = 1\n";
        ASSERT_TRUE(succeeded(
            zuz::test::run({python, "setup.py", "-q", "sdist", "-d", index}, env, source)));
        page << "<a href=\"zuzdemo-" << version << ".tar.gz\">zuzdemo-" << version
             << ".tar.gz</a>\n";
    }
    page << "</body></html>\n";
    page.close();
    const LoopbackIndex server(work.path("index"));
    ASSERT_FALSE(server.url().empty());
    const auto download = [&](const std::string& version) {
        fs::remove_all(work.path("out"));
        return run({python, "-m", "pip", "download", "-q", "--no-deps", "--no-build-isolation",
                    "--trusted-host", "127.0.0.1", "--index-url", server.url(), "-d",
                    work.path("out"), "zuzdemo==" + version},
                   env);
    };
    const auto httpFiles = [&] {
        const Outcome info = run({python, "-m", "pip", "cache", "info"}, env);
        EXPECT_TRUE(succeeded(info));
        const size_t at = info.out.find("Number of HTTP files: ");
        return at == std::string::npos ? -1 : std::stol(info.out.substr(at + 22));
    };

    ASSERT_TRUE(succeeded(download("1.0")));
    const std::set<std::string> first = filesBelow(root, "");
    ASSERT_FALSE(first.empty()) << root;
    for (const std::string& file : first)
        EXPECT_THAT(file, testing::MatchesRegex("([0-9a-f]/){5}[0-9a-f]{56}"));
    EXPECT_TRUE(CacheCleaner(home.path()).scan(CacheTarget::pipHttp).candidates.empty());

    // 1.0's responses grow old; 1.1's (and the page, fetched again) are young.
    zuz::test::age(home.path(), 30);
    ASSERT_TRUE(succeeded(download("1.1")));
    const std::set<std::string> all = filesBelow(root, "");
    const std::set<std::string> old = olderThan(root, 8);
    ASSERT_FALSE(old.empty());
    ASSERT_LT(old.size(), all.size());
    EXPECT_EQ(httpFiles(), long(all.size()));
    EXPECT_EQ(scanAndClean(CacheTarget::pipHttp), old);

    for (const std::string& file : all)
        EXPECT_EQ(fs::exists(root + "/" + file), !old.contains(file)) << file;
    EXPECT_EQ(httpFiles(), long(all.size() - old.size()));
    ASSERT_TRUE(succeeded(download("1.0")));
    EXPECT_TRUE(fs::exists(work.path("out/zuzdemo-1.0.tar.gz")));
    EXPECT_EQ(filesBelow(root, ""), all);
}

} // namespace
