// The command line's --list, --json and --clean, run as the real program over a fake home.
#include "RunProgram.h"
#include "engine/CleanupSession.h"
#include "health/CacheTotal.h"
#include "platform/ByteCount.h"
#include "platform/Trash.h"
#include "support/CacheRoots.h"
#include "support/TempHome.h"
#include "support/TrashContents.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using zuz::CacheTarget;
using zuz::test::cacheRoot;
using zuz::test::Outcome;
using zuz::test::run;
using zuz::test::runExecutable;

std::vector<std::string> environmentWithHome(const std::string& home) {
    return {"HOME=" + home, "PATH=/usr/bin:/bin"};
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        out.push_back(line);
    }
    return out;
}

std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The walk's rules for the three caches the fixture fills; nothing for the others.
std::string kindOf(CacheTarget target) {
    if (target == CacheTarget::afterEffects)
        return "ae";
    if (target == CacheTarget::xcode)
        return "xcode";
    if (target == CacheTarget::pip)
        return "pip";
    return {};
}

// A home with candidates of every target, odd names among them, and files each rule turns away.
class CliFixture : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string ae =
            cacheRoot(CacheTarget::afterEffects) + "24.0/Disk Cache - X.noindex/0a/";
        const std::string xcode = cacheRoot(CacheTarget::xcode);
        const std::string pip =
            cacheRoot(CacheTarget::pip) + "aa/bb/cc/" + zuz::test::wheelLeaf + "/";
        home.writeFile(ae + "a.aecache", 300000);
        home.writeFile(ae + "b c%.aecache", 1000);
        home.writeFile(ae + "young.aecache", 50000, 6);
        home.writeFile(ae + ".hidden.aecache", 5000);
        home.writeFile(ae + "a.txt", 5000);
        home.writeFile(cacheRoot(CacheTarget::afterEffects) +
                       "24/Disk Cache - X.noindex/0a/z.aecache");
        home.writeFile(xcode + "ABC1/m-1.pcm", 70000);
        home.writeFile(xcode + "abc/m-2.pcm", 7000);
        home.writeFile(xcode + "ABC1/M.PCM", 7000);
        pipFiles.push_back(home.writeFile(pip + "x.whl", 250000));
        pipFiles.push_back(home.writeFile(pip + "new\nline.whl", 9000));
        pipFiles.push_back(home.writeFile(pip + "\xff\xfe %41.whl", 12000));
        home.writeFile(pip + "young.whl", 9000, 1);
        const std::string linked = home.writeFile(pip + "linked.whl", 9000);
        EXPECT_EQ(::link(linked.c_str(), home.path("linked-twice").c_str()), 0);
        EXPECT_EQ(::symlink(pipFiles[0].c_str(), (home.path(pip) + "link.whl").c_str()), 0);
        aeFile = home.path(ae + "a.aecache");
    }

    std::vector<std::string> walk() const {
        std::vector<std::string> arguments{ZUZ_SCRIPTS "/list_walk.py", home.path()};
        for (CacheTarget target : CacheTarget::allCases()) {
            if (kindOf(target).empty())
                continue;
            std::string root = cacheRoot(target);
            root.pop_back();
            arguments.push_back(kindOf(target) + ":" + std::string(target.name()) + ":" + root);
        }
        const Outcome outcome =
            runExecutable(ZUZ_PYTHON3, arguments, environmentWithHome(home.path()));
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        return lines(outcome.out);
    }

    // The program in a process namespace of its own, so that the busy rule sees its processes
    // only: the test suite's own Python processes would make the pip cache busy.
    std::vector<std::string> isolated(const std::vector<std::string>& arguments) const {
        std::vector<std::string> command{
            "/usr/bin/unshare", "--user",       "--map-current-user", "--pid",
            "--fork",           "--mount-proc", ZUZ_PROGRAM};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return command;
    }
    Outcome runIsolated(const std::vector<std::string>& arguments) const {
        const std::vector<std::string> command = isolated(arguments);
        return runExecutable(command[0], {command.begin() + 1, command.end()},
                             environmentWithHome(home.path()));
    }
    void requireIsolation() {
        const Outcome probe = runIsolated({"--version"});
        if (probe.status != 0)
            GTEST_SKIP() << "needs unprivileged user and PID namespaces (unshare): " << probe.err;
    }

    // The Path= values of the home Trash's info files.
    std::set<std::string> trashedPaths() const {
        std::set<std::string> paths;
        for (const auto& entry : zuz::test::trashEntries(home.path(".local/share/Trash")))
            if (entry.originalPath)
                paths.insert(*entry.originalPath);
        return paths;
    }

    std::string pipScanLine() const {
        uint64_t bytes = 0;
        for (const std::string& file : pipFiles) {
            struct stat st {};
            EXPECT_EQ(::lstat(file.c_str(), &st), 0);
            bytes += uint64_t(st.st_blocks) * 512;
        }
        return std::string(CacheTarget(CacheTarget::pip).name()) + ": " +
               zuz::cacheSizeText(bytes, false);
    }

    zuz::test::TempHome home;
    std::vector<std::string> pipFiles;
    std::string aeFile;
};

// Every candidate the rules accept, and nothing else, with its exact size, time and escaped path;
// each cache's total line; and the totals are what --scan reports.
TEST_F(CliFixture, ListMatchesAnIndependentWalk) {
    const Outcome list = run({"--list"}, environmentWithHome(home.path()));
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.err, "");
    const std::vector<std::string> listed = lines(list.out);
    const std::vector<std::string> walked = walk();
    EXPECT_EQ(sorted(listed), sorted(walked));
    EXPECT_EQ(std::count_if(listed.begin(), listed.end(),
                            [](const std::string& l) { return l.find("\ttotal\t") != l.npos; }),
              3);
    // 2 + 1 + 3 candidates, one line each; the odd pip names stay on one line each.
    EXPECT_EQ(listed.size(), 6u + 3u) << list.out;

    const Outcome scan = run({"--scan"}, environmentWithHome(home.path()));
    for (const std::string& line : walked) {
        const auto fields = lines([&] {
            std::string t = line;
            std::replace(t.begin(), t.end(), '\t', '\n');
            return t;
        }());
        if (fields.size() == 4 && fields[2] == "total") {
            EXPECT_NE(scan.out.find(fields[0] + ": " +
                                    zuz::cacheSizeText(std::stoull(fields[1]), false) + "\n"),
                      std::string::npos)
                << line << "\n"
                << scan.out;
        }
    }
}

// Each report as JSON: valid for python3 -m json.tool, in the documented schema, with the
// figures of the plain reports.
TEST_F(CliFixture, JsonParsesAndEqualsThePlainReports) {
    const zuz::test::TempDir scratch;
    const auto figures = [&](const std::vector<std::string>& arguments) {
        const Outcome report = run(arguments, environmentWithHome(home.path()));
        EXPECT_EQ(report.status, 0) << report.err;
        const std::string file = scratch.path("report.json");
        std::ofstream(file) << report.out;
        const Outcome tool =
            runExecutable(ZUZ_PYTHON3, {"-m", "json.tool", file}, environmentWithHome(home.path()));
        EXPECT_EQ(tool.status, 0) << report.out << tool.err;
        const Outcome parsed = runExecutable(ZUZ_PYTHON3, {ZUZ_SCRIPTS "/json_lines.py", file},
                                             environmentWithHome(home.path()));
        EXPECT_EQ(parsed.status, 0) << report.out << parsed.err;
        return lines(parsed.out);
    };
    const std::vector<std::string> walked = walk();
    const Outcome scan = run({"--scan"}, environmentWithHome(home.path()));
    const std::vector<std::string> scanLines = lines(scan.out);

    // Plain --list: the candidates, and per cache its bytes and count.
    std::vector<std::string> candidates;
    std::vector<std::string> caches;
    uint64_t total = 0;
    for (const std::string& line : walked) {
        const size_t a = line.find('\t'), b = line.find('\t', a + 1), c = line.find('\t', b + 1);
        if (line.substr(b + 1, c - b - 1) != "total") {
            candidates.push_back(line);
            continue;
        }
        const std::string name = line.substr(0, a), bytes = line.substr(a + 1, b - a - 1);
        const std::string count = line.substr(c + 1, line.find(' ', c) - c - 1);
        const auto all = CacheTarget::allCases();
        const auto target =
            std::find_if(all.begin(), all.end(), [&](CacheTarget t) { return t.name() == name; });
        caches.push_back("cache\t" + name + "\t" + std::string(target->shortKey()) + "\t" + count +
                         "\t" + bytes + "\tfalse");
        total += std::stoull(bytes);
        EXPECT_NE(std::find(scanLines.begin(), scanLines.end(),
                            name + ": " + zuz::cacheSizeText(std::stoull(bytes), false)),
                  scanLines.end())
            << name;
    }
    const std::string totalLine = "total\t" + std::to_string(total) + "\tfalse";

    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"--scan", "--json"},
                                                      {"--json", "--list"},
                                                      {"--health", "--json"}}) {
        const std::vector<std::string> got = figures(arguments);
        std::vector<std::string> cacheLines, candidateLines, healthLines;
        std::string totalGot, freeGot;
        for (const std::string& line : got) {
            if (line.starts_with("cache\t"))
                cacheLines.push_back(line);
            else if (line.starts_with("total\t"))
                totalGot = line;
            else if (line.starts_with("free\t"))
                freeGot = line;
            else if (std::count(line.begin(), line.end(), '\t') == 3)
                candidateLines.push_back(line);
            else
                healthLines.push_back(line);
        }
        EXPECT_EQ(cacheLines, caches) << arguments[0];
        EXPECT_EQ(totalGot, totalLine) << arguments[0];
        EXPECT_NE(freeGot, "free\tnull") << arguments[0];
        if (arguments[1] == "--list")
            EXPECT_EQ(sorted(candidateLines), sorted(candidates));
        else
            EXPECT_TRUE(candidateLines.empty()) << arguments[0];
        if (arguments[0] == "--health") {
            // Each row's name as the plain report gives it; the cache row in full (the others
            // read the live system, which may change between two runs).
            const std::vector<std::string> plain =
                lines(run({"--health"}, environmentWithHome(home.path())).out);
            ASSERT_EQ(healthLines.size(), plain.size());
            int cacheRows = 0;
            for (size_t i = 0; i < plain.size(); ++i) {
                EXPECT_EQ(healthLines[i].substr(0, healthLines[i].find(": ")),
                          plain[i].substr(0, plain[i].find(": ")));
                if (plain[i].find("eligible cache files") != std::string::npos) {
                    EXPECT_EQ(healthLines[i], plain[i]);
                    ++cacheRows;
                }
            }
            EXPECT_EQ(cacheRows, 1);
        } else {
            EXPECT_TRUE(healthLines.empty()) << arguments[0];
        }
    }
}

// --clean pip --yes: the pip cache's line, every candidate to the Trash with its path recorded,
// the window's outcome line, status 0; the other caches untouched.
TEST_F(CliFixture, CleanPipWithYesMovesEveryCandidate) {
    requireIsolation();
    std::set<std::string> listed;
    for (const std::string& line : walk()) {
        if (line.starts_with(std::string(CacheTarget(CacheTarget::pip).name()) + "\t") &&
            line.find("\ttotal\t") == std::string::npos)
            listed.insert(*zuz::test::percentDecoded(line.substr(line.rfind('\t') + 1)));
    }
    const std::string scanLine = pipScanLine();
    const Outcome outcome = runIsolated({"--clean", "pip", "--yes"});
    const std::vector<std::string> out = lines(outcome.out);
    ASSERT_EQ(out.size(), 2u) << outcome.out << outcome.err;
    EXPECT_EQ(out[0], scanLine);
    EXPECT_TRUE(out[1].starts_with("Moved 3 file(s) to Trash (")) << out[1];
    EXPECT_TRUE(out[1].ends_with(" on disk). Skipped 0.")) << out[1];
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, 0);
    for (const std::string& file : pipFiles)
        EXPECT_FALSE(exists(file)) << file;
    EXPECT_EQ(trashedPaths(), std::set<std::string>(pipFiles.begin(), pipFiles.end()));
    EXPECT_EQ(listed, std::set<std::string>(pipFiles.begin(), pipFiles.end()));
    EXPECT_TRUE(exists(aeFile));
}

// Without a terminal and without --yes nothing moves: one line says why, status 1.
TEST_F(CliFixture, CleanWithoutTerminalOrYesMovesNothing) {
    requireIsolation();
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--clean", "pip"},
          {"--clean", "pip", "ae", std::string(CacheTarget(CacheTarget::xcode).shortKey())}}) {
        const Outcome outcome = runIsolated(arguments);
        EXPECT_EQ(outcome.err, "zuz-ovizivu: nothing moved: no terminal to ask on; add --yes to "
                               "move without asking\n");
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(lines(outcome.out).size(), arguments.size() - 1) << outcome.out;
        for (const std::string& file : pipFiles)
            EXPECT_TRUE(exists(file)) << file;
        EXPECT_TRUE(exists(aeFile));
        EXPECT_TRUE(trashedPaths().empty());
    }
}

// On a terminal the question names the count and size; "n" moves nothing (status 1), "y" moves
// them all (status 0).
TEST_F(CliFixture, CleanOnATerminalAsksOnce) {
    requireIsolation();
    const std::string question = "Move 3 files (";
    const auto answered = [&](const std::string& answer) {
        std::vector<std::string> arguments{ZUZ_SCRIPTS "/pty_answer.py", answer};
        const std::vector<std::string> command = isolated({"--clean", "pip"});
        arguments.insert(arguments.end(), command.begin(), command.end());
        return runExecutable(ZUZ_PYTHON3, arguments, environmentWithHome(home.path()));
    };

    const Outcome no = answered("n");
    EXPECT_EQ(no.status, 1) << no.out << no.err;
    const std::vector<std::string> noLines = lines(no.out);
    ASSERT_GE(noLines.size(), 3u) << no.out;
    EXPECT_EQ(noLines[0], pipScanLine());
    EXPECT_TRUE(noLines[1].starts_with(question)) << noLines[1];
    EXPECT_TRUE(noLines[1].ends_with(") to the Trash? [y/N] n")) << noLines[1];
    EXPECT_EQ(noLines.back(), "Nothing moved.");
    for (const std::string& file : pipFiles)
        EXPECT_TRUE(exists(file)) << file;
    EXPECT_TRUE(trashedPaths().empty());

    const Outcome yes = answered("y");
    EXPECT_EQ(yes.status, 0) << yes.out << yes.err;
    const std::vector<std::string> yesLines = lines(yes.out);
    ASSERT_GE(yesLines.size(), 3u) << yes.out;
    EXPECT_TRUE(yesLines[1].starts_with(question)) << yesLines[1];
    EXPECT_TRUE(yesLines.back().starts_with("Moved 3 file(s) to Trash (")) << yes.out;
    for (const std::string& file : pipFiles)
        EXPECT_FALSE(exists(file)) << file;
    EXPECT_EQ(trashedPaths().size(), 3u);
}

// A busy cache is skipped (status 3, the cleaner's line on standard error); a Trash that cannot
// take files is a failure (status 1). Nothing moves in either.
TEST_F(CliFixture, CleanSkippedOrFailedHasItsStatus) {
    requireIsolation();
    // A Python process of the user's: the busy rule of the pip cache. Started first, and waited
    // for, inside the program's namespace.
    const std::vector<std::string> command = isolated({});
    std::vector<std::string> arguments(command.begin() + 1, command.end() - 1);
    arguments.insert(arguments.end(), {"/bin/bash", "-c",
                                       "exec -a python3 sleep 600 </dev/null >/dev/null 2>&1 & "
                                       "until grep -qa '^python3' /proc/$!/cmdline; do :; done; "
                                       "exec \"$0\" --clean pip --yes",
                                       ZUZ_PROGRAM});
    const Outcome busy = runExecutable(command[0], arguments, environmentWithHome(home.path()));
    EXPECT_EQ(busy.status, 3) << busy.out << busy.err;
    EXPECT_NE(busy.err.find("skipped remaining files"), std::string::npos) << busy.err;
    EXPECT_NE(busy.out.find("Moved 0 file(s) to Trash (Zero KB on disk). Skipped 3."),
              std::string::npos)
        << busy.out;
    for (const std::string& file : pipFiles)
        EXPECT_TRUE(exists(file)) << file;

    // The cleanup above opened the Trash (it takes the Trash's lock before its busy rule).
    std::filesystem::remove_all(home.path(".local/share/Trash"));
    home.makeDirs(".local/share");
    std::ofstream(home.path(".local/share/Trash")) << "not a folder\n";
    const Outcome failed = runIsolated({"--clean", "pip", "--yes"});
    EXPECT_EQ(failed.status, 1) << failed.out << failed.err;
    EXPECT_NE(failed.out.find("Moved 0 file(s)"), std::string::npos) << failed.out;
    EXPECT_FALSE(failed.err.empty());
    for (const std::string& file : pipFiles)
        EXPECT_TRUE(exists(file)) << file;
}

// Another cleanup holding this Trash: nothing moves, the window's words, status 1. The program
// gets no XDG_ variables, so neither does the lock taken here.
TEST_F(CliFixture, CleanWhileAnotherCleanupRunsMovesNothing) {
    requireIsolation();
    ::unsetenv("XDG_RUNTIME_DIR");
    ::unsetenv("XDG_STATE_HOME");
    zuz::platform::Trash trash(home.path());
    ASSERT_FALSE(trash.prepare());
    std::unique_ptr<zuz::CleanupSession> other;
    ASSERT_EQ(
        zuz::CleanupSession::begin(home.path(), trash, std::chrono::milliseconds(0), {}, other),
        zuz::CleanupSession::Start::ready);
    const Outcome held = runIsolated({"--clean", "pip", "--yes"});
    EXPECT_EQ(held.status, 1) << held.out << held.err;
    EXPECT_NE(held.out.find("Another cleanup is running; try again when it has finished."),
              std::string::npos)
        << held.out;
    for (const std::string& file : pipFiles)
        EXPECT_TRUE(exists(file)) << file;
}

} // namespace
