#include "platform/Trash.h"

#include "platform/Text.h"
#include "platform/UniqueFd.h"
#include "support/TempHome.h"
#include "support/TrashContents.h"

#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using zuz::platform::Trash;
using zuz::test::keep;
using zuz::test::moveByPath;
using zuz::test::nothingLost;
using zuz::test::TempHome;
using zuz::test::trashConsistent;
using zuz::test::trashEntries;

namespace {

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

mode_t permissions(const std::string& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode & 07777;
}

bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

zuz::platform::ExpectedEntry identity(const std::string& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return {st.st_dev, st.st_ino, {}};
}

bool isEmptyDirectory(const std::string& path) {
    std::error_code error;
    return fs::is_empty(path, error) && !error;
}

class TrashTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* xdg = std::getenv("XDG_DATA_HOME"))
            savedXdg_ = xdg;
        ::unsetenv("XDG_DATA_HOME");
    }
    void TearDown() override {
        if (savedXdg_)
            ::setenv("XDG_DATA_HOME", savedXdg_->c_str(), 1);
    }

    std::string trashDir() const { return home.path(".local/share/Trash"); }
    void makeTrash() const {
        home.makeDirs(".local/share/Trash/files");
        home.makeDirs(".local/share/Trash/info");
    }

    TempHome home;

private:
    std::optional<std::string> savedXdg_;
};

TEST_F(TrashTest, MovesFileAndWritesCompleteInfoFileInLocalTime) {
    // A zone far from UTC shows that DeletionDate is local time.
    ::setenv("TZ", "ZZZ-05:30", 1);
    ::tzset();
    const std::string source = home.writeFile("docs/a.txt", 100);
    const auto kept = keep(source);

    Trash trash(home.path());
    const std::time_t before = std::time(nullptr);
    EXPECT_FALSE(moveByPath(trash, source));
    const std::time_t after = std::time(nullptr);

    EXPECT_FALSE(exists(source));
    const auto entries = trashEntries(trashDir());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "a.txt");
    EXPECT_EQ(entries[0].originalPath, source);
    EXPECT_TRUE(
        std::regex_match(entries[0].infoText,
                         std::regex("\\[Trash Info\\]\nPath=[^\n]+\n"
                                    "DeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n")))
        << entries[0].infoText;
    bool dateMatches = false;
    for (std::time_t t = before; t <= after; ++t) {
        const std::time_t shifted = t + 5 * 3600 + 30 * 60;
        std::tm utc{};
        ::gmtime_r(&shifted, &utc);
        char expected[32];
        std::strftime(expected, sizeof expected, "%Y-%m-%dT%H:%M:%S", &utc);
        dateMatches |= entries[0].deletionDate == expected;
    }
    EXPECT_TRUE(dateMatches) << entries[0].deletionDate;
    EXPECT_TRUE(nothingLost(trashDir(), {kept}));

    for (const char* dir : {".local", ".local/share", ".local/share/Trash",
                            ".local/share/Trash/files", ".local/share/Trash/info"})
        EXPECT_EQ(permissions(home.path(dir)) & 0077, 0u) << dir;
    EXPECT_EQ(permissions(trashDir() + "/info/a.txt.trashinfo"), 0600u);
    ::unsetenv("TZ");
    ::tzset();
}

TEST_F(TrashTest, PathDecodesBackToTheOriginalBytes) {
    const std::vector<std::string> names = {
        "new\nline", "100%", "%41", "with space", "bad\xff\xfe utf8", "caf\xc3\xa9", "a+b=c&d?#",
    };
    Trash trash(home.path());
    std::vector<zuz::test::KeptFile> kept;
    for (const std::string& name : names) {
        const std::string source = home.writeFile("docs/" + name, 10);
        kept.push_back(keep(source));
        EXPECT_FALSE(moveByPath(trash, source)) << name;
    }
    const auto entries = trashEntries(trashDir());
    ASSERT_EQ(entries.size(), names.size());
    for (const auto& entry : entries) {
        EXPECT_EQ(entry.originalPath, home.path("docs/" + entry.name));
        // Three lines, and the escaped path holds only printable ASCII without spaces.
        EXPECT_EQ(std::count(entry.infoText.begin(), entry.infoText.end(), '\n'), 3);
        const auto start = entry.infoText.find("Path=") + 5;
        const std::string raw =
            entry.infoText.substr(start, entry.infoText.find('\n', start) - start);
        for (const char c : raw)
            EXPECT_TRUE(c > ' ' && c < 0x7F) << raw;
    }
    EXPECT_TRUE(nothingLost(trashDir(), kept));
    EXPECT_TRUE(trashConsistent(trashDir()));
}

TEST_F(TrashTest, CollisionInInfoTakesTheNextName) {
    makeTrash();
    writeText(trashDir() + "/info/a.txt.trashinfo", "someone else's\n");
    writeText(trashDir() + "/files/a.txt", "someone else's file\n");
    writeText(trashDir() + "/info/a.2.txt.trashinfo", "another\n");
    const std::string source = home.writeFile("docs/a.txt", 10);
    const auto kept = keep(source);

    EXPECT_FALSE(moveByPath(Trash(home.path()), source));

    EXPECT_EQ(readText(trashDir() + "/info/a.txt.trashinfo"), "someone else's\n");
    EXPECT_EQ(readText(trashDir() + "/files/a.txt"), "someone else's file\n");
    EXPECT_EQ(readText(trashDir() + "/info/a.2.txt.trashinfo"), "another\n");
    EXPECT_FALSE(exists(trashDir() + "/files/a.2.txt"));
    EXPECT_TRUE(exists(trashDir() + "/files/a.3.txt"));
    EXPECT_TRUE(nothingLost(trashDir(), {kept}));
}

TEST_F(TrashTest, OrphanInFilesIsNeverOverwritten) {
    makeTrash();
    writeText(trashDir() + "/files/a.txt", "orphan\n");
    const std::string source = home.writeFile("docs/a.txt", 10);
    const auto kept = keep(source);

    EXPECT_FALSE(moveByPath(Trash(home.path()), source));

    EXPECT_EQ(readText(trashDir() + "/files/a.txt"), "orphan\n");
    // The claim on the orphan's name was given up again.
    EXPECT_FALSE(exists(trashDir() + "/info/a.txt.trashinfo"));
    EXPECT_TRUE(exists(trashDir() + "/info/a.2.txt.trashinfo"));
    EXPECT_TRUE(nothingLost(trashDir(), {kept}));
    EXPECT_TRUE(trashConsistent(trashDir(), {"a.txt"}));
}

TEST_F(TrashTest, SameNameFromSeveralDirectoriesGetsNumbered) {
    std::vector<zuz::test::KeptFile> kept;
    Trash trash(home.path());
    for (const char* dir : {"one", "two"}) {
        const std::string source = home.writeFile(std::string(dir) + "/x.pcm", 10);
        kept.push_back(keep(source));
        EXPECT_FALSE(moveByPath(trash, source));
    }
    // A fresh Trash finds the next free name by itself.
    const std::string third = home.writeFile("three/x.pcm", 10);
    kept.push_back(keep(third));
    EXPECT_FALSE(moveByPath(Trash(home.path()), third));

    const auto entries = trashEntries(trashDir());
    ASSERT_EQ(entries.size(), 3u);
    std::map<std::string, std::optional<std::string>> origins;
    for (const auto& entry : entries)
        origins[entry.name] = entry.originalPath;
    EXPECT_EQ(origins["x.pcm"], home.path("one/x.pcm"));
    EXPECT_EQ(origins["x.2.pcm"], home.path("two/x.pcm"));
    EXPECT_EQ(origins["x.3.pcm"], third);
    EXPECT_TRUE(nothingLost(trashDir(), kept));
}

TEST_F(TrashTest, CollisionNamesKeepTheExtensionLast) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"x.pcm", "x.2.pcm"},
        {"pkg-1.0-py3-none-any.whl", "pkg-1.0-py3-none-any.2.whl"},
        {"archive.tar.gz", "archive.tar.2.gz"},
        {"plain", "plain.2"},
        {".hidden", ".hidden.2"},
        {"dot.", "dot..2"},
        {"x." + std::string(40, 'e'), "x." + std::string(40, 'e') + ".2"},
    };
    Trash trash(home.path());
    for (const auto& [name, second] : cases) {
        for (const char* dir : {"one", "two"})
            EXPECT_FALSE(moveByPath(trash, home.writeFile(std::string(dir) + "/" + name, 10)));
        EXPECT_TRUE(exists(trashDir() + "/files/" + name)) << name;
        EXPECT_TRUE(exists(trashDir() + "/files/" + second)) << second;
        EXPECT_TRUE(exists(trashDir() + "/info/" + second + ".trashinfo")) << second;
    }
    EXPECT_TRUE(trashConsistent(trashDir()));
}

TEST_F(TrashTest, ShortenedLongNameKeepsItsExtension) {
    const std::string name = std::string(251, 'w') + ".whl"; // 255 bytes
    Trash trash(home.path());
    std::vector<zuz::test::KeptFile> kept;
    for (const char* dir : {"one", "two"}) {
        const std::string source = home.writeFile(std::string(dir) + "/" + name, 10);
        kept.push_back(keep(source));
        EXPECT_FALSE(moveByPath(trash, source));
    }
    const auto entries = trashEntries(trashDir());
    ASSERT_EQ(entries.size(), 2u);
    for (const auto& entry : entries) {
        EXPECT_EQ(entry.name.size() + std::string(".trashinfo").size(), 255u) << entry.name;
        EXPECT_TRUE(entry.name.ends_with(".whl")) << entry.name;
    }
    EXPECT_TRUE(entries[0].name.ends_with("w.2.whl") || entries[1].name.ends_with("w.2.whl"));
    EXPECT_TRUE(nothingLost(trashDir(), kept));
    EXPECT_TRUE(trashConsistent(trashDir()));
}

// The entry that reaches files/ is compared with the one the caller proved: another one, swapped
// in after the proof, goes back, and its info file with it.
TEST_F(TrashTest, EntryOtherThanTheProvedOneIsPutBack) {
    const std::string source = home.writeFile("docs/a.txt", 10);
    const std::string other = home.writeFile("docs/proved.txt", 10);
    const auto kept = keep(source);
    const zuz::platform::UniqueFd dir(::open(home.path("docs").c_str(), O_RDONLY | O_DIRECTORY));
    ASSERT_TRUE(dir);

    Trash trash(home.path());
    EXPECT_EQ(trash.move(dir.get(), "a.txt", source, identity(other)),
              zuz::platform::replacedEntryError());

    EXPECT_TRUE(nothingLost(trashDir(), {kept}));
    EXPECT_EQ(keep(source).inode, kept.inode);
    EXPECT_TRUE(trashEntries(trashDir()).empty());
    // The Trash still takes the next move.
    EXPECT_FALSE(moveByPath(trash, other));
    EXPECT_EQ(trashEntries(trashDir()).size(), 1u);
}

// An info file already under a name is never taken over, whoever wrote it and whatever it says:
// the move takes the next name. A leftover of a killed cleanup of ours is settled from the
// journal instead, under the cleanup lock (tests/engine/JournalTest.cpp).
TEST_F(TrashTest, InfoFileUnderTheNameIsNeverTakenOver) {
    struct Case {
        const char* label;
        std::function<void(const std::string& source, const std::string& info)> prepare;
    };
    const auto writeLeftover = [&](const std::string& info, const std::string& path,
                                   std::time_t when) {
        writeText(info, "[Trash Info]\nPath=" + path + "\nDeletionDate=2020-01-01T00:00:00\n");
        const timespec times[2] = {{when, 0}, {when, 0}};
        ::utimensat(AT_FDCWD, info.c_str(), times, 0);
    };
    const std::time_t hourAgo = std::time(nullptr) - 3600;
    const std::vector<Case> cases = {
        // What an earlier version took for its own leftover, and another cleanup's fresh info
        // file looks the same.
        {"naming this file, older than the run",
         [&](const std::string& source, const std::string& info) {
             writeLeftover(info, source, hourAgo);
         }},
        {"naming another file",
         [&](const std::string& source, const std::string& info) {
             writeLeftover(info, source + "x", hourAgo);
         }},
        {"with its file in files/",
         [&](const std::string& source, const std::string& info) {
             writeLeftover(info, source, hourAgo);
             writeText(trashDir() + "/files/a.pcm", "earlier\n");
         }},
        {"newer than this run",
         [&](const std::string& source, const std::string& info) {
             writeLeftover(info, source, std::time(nullptr) + 3600);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(trashDir());
        makeTrash();
        const std::string source = home.writeFile("docs/a.pcm", 10);
        const std::string info = trashDir() + "/info/a.pcm.trashinfo";
        c.prepare(source, info);
        const std::string leftover = readText(info);
        const auto kept = keep(source);

        EXPECT_FALSE(moveByPath(Trash(home.path()), source));

        EXPECT_TRUE(nothingLost(trashDir(), {kept}));
        EXPECT_EQ(readText(info), leftover);
        EXPECT_TRUE(exists(trashDir() + "/files/a.2.pcm"));
        // Nothing but info files in info/: no temporary name is left.
        for (const auto& entry : fs::directory_iterator(trashDir() + "/info"))
            EXPECT_TRUE(entry.path().string().ends_with(".trashinfo")) << entry.path();
        ::unlink(source.c_str());
    }
}

TEST_F(TrashTest, LongNamesAreShortenedWithoutSplittingCharacters) {
    std::string accented;
    for (int i = 0; i < 127; ++i)
        accented += "\xc3\xa9";
    accented += "x"; // 255 bytes: the longest name a file can have
    const std::string plain(255, 'a');

    Trash trash(home.path());
    std::vector<zuz::test::KeptFile> kept;
    for (const std::string& name : {accented, plain, accented}) {
        const std::string dir = "d" + std::to_string(kept.size());
        const std::string source = home.writeFile(dir + "/" + name, 10);
        kept.push_back(keep(source));
        EXPECT_FALSE(moveByPath(trash, source));
    }
    const auto entries = trashEntries(trashDir());
    ASSERT_EQ(entries.size(), 3u);
    for (const auto& entry : entries) {
        EXPECT_LE(entry.name.size() + std::string(".trashinfo").size(), 255u);
        EXPECT_TRUE(zuz::platform::isValidUtf8(entry.name));
        EXPECT_TRUE(entry.hasFile);
        ASSERT_TRUE(entry.originalPath);
        EXPECT_EQ(fs::path(*entry.originalPath).filename().string().size(), 255u);
    }
    EXPECT_TRUE(nothingLost(trashDir(), kept));
}

// Every Trash directory the move must refuse without root to set it up: the error, the directory
// it names, the file still in place, no info file claimed and left, nothing written through a link.
TEST_F(TrashTest, RefusedTrashLeavesTheFileAndNoTrace) {
    struct Case {
        const char* label;
        std::function<void(const TempHome&)> setUp;
        std::error_code error;
        const char* directory; // relative to the home
    };
    const auto link = [](const TempHome& h, const char* target, const char* at) {
        ASSERT_EQ(::symlink(h.path(target).c_str(), h.path(at).c_str()), 0) << at;
    };
    const auto chmodded = [](const char* relative, mode_t mode) {
        return [relative, mode](const TempHome& h) {
            h.makeDirs(".local/share/Trash/files");
            h.makeDirs(".local/share/Trash/info");
            h.makeDirs("elsewhere");
            ASSERT_EQ(::chmod(h.path(relative).c_str(), mode), 0);
        };
    };
    const std::error_code notADirectory = make_error_code(std::errc::not_a_directory);
    const std::error_code denied = make_error_code(std::errc::permission_denied);
    const std::error_code othersMayWrite = zuz::platform::TrashRefusal::othersMayWrite;
    const std::vector<Case> cases = {
        {"Trash is a symbolic link",
         [&](const TempHome& h) {
             h.makeDirs(".local/share");
             h.makeDirs("elsewhere/files");
             h.makeDirs("elsewhere/info");
             link(h, "elsewhere", ".local/share/Trash");
         },
         notADirectory, ".local/share/Trash"},
        {"Trash is a dangling symbolic link",
         [&](const TempHome& h) {
             h.makeDirs(".local/share");
             h.makeDirs("elsewhere");
             link(h, "elsewhere/missing", ".local/share/Trash");
         },
         notADirectory, ".local/share/Trash"},
        {"Trash is a file",
         [&](const TempHome& h) {
             h.makeDirs("elsewhere");
             h.writeFile(".local/share/Trash", 10);
         },
         notADirectory, ".local/share/Trash"},
        {"files is a symbolic link",
         [&](const TempHome& h) {
             h.makeDirs(".local/share/Trash/info");
             h.makeDirs("elsewhere");
             link(h, "elsewhere", ".local/share/Trash/files");
         },
         notADirectory, ".local/share/Trash/files"},
        {"info is a symbolic link",
         [&](const TempHome& h) {
             h.makeDirs(".local/share/Trash/files");
             h.makeDirs("elsewhere");
             link(h, "elsewhere", ".local/share/Trash/info");
         },
         notADirectory, ".local/share/Trash/info"},
        {".local is a symbolic link",
         [&](const TempHome& h) {
             h.makeDirs("elsewhere/share/Trash/files");
             h.makeDirs("elsewhere/share/Trash/info");
             link(h, "elsewhere", ".local");
         },
         notADirectory, ".local"},
        {"info is read-only", chmodded(".local/share/Trash/info", 0500), denied,
         ".local/share/Trash/info"},
        // The info file is claimed first: the failed rename must take it back.
        {"files is read-only", chmodded(".local/share/Trash/files", 0500), denied,
         ".local/share/Trash/files"},
        {"files is 0777", chmodded(".local/share/Trash/files", 0777), othersMayWrite,
         ".local/share/Trash/files"},
        {".local is 0707", chmodded(".local", 0707), othersMayWrite, ".local"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.error == denied && ::geteuid() == 0)
            continue; // root ignores directory permissions
        TempHome h;
        c.setUp(h);
        const std::string source = h.writeFile("docs/a.txt", 10);
        const auto kept = keep(source);
        const std::string trash = h.path(".local/share/Trash");

        Trash mover(h.path());
        EXPECT_EQ(moveByPath(mover, source), c.error);
        EXPECT_EQ(mover.failedDirectory(), h.path(c.directory));

        EXPECT_TRUE(exists(source));
        EXPECT_TRUE(nothingLost(trash, {kept}));
        for (const char* dir : {"/info", "/files"}) {
            std::error_code error;
            if (fs::is_directory(trash + dir, error)) {
                EXPECT_TRUE(isEmptyDirectory(trash + dir)) << dir << " is not empty";
            }
        }
        // Nothing was written through the link.
        std::error_code error;
        size_t written = 0;
        for (auto it = fs::recursive_directory_iterator(h.path("elsewhere"), error);
             !error && it != fs::recursive_directory_iterator(); it.increment(error))
            written += it->is_regular_file() ? 1 : 0;
        EXPECT_EQ(written, 0u);
        EXPECT_FALSE(exists(h.path("elsewhere/missing")));
    }
}

TEST_F(TrashTest, FileOnAnotherDeviceIsRefused) {
    char pattern[] = "/dev/shm/zuz-trash.XXXXXX";
    if (!::mkdtemp(pattern))
        GTEST_SKIP() << "no writable /dev/shm";
    const std::string other = pattern;
    const std::string source = other + "/a.txt";
    writeText(source, "elsewhere\n");
    struct stat sourceStatus {};
    struct stat homeStatus {};
    ::stat(source.c_str(), &sourceStatus);
    ::stat(home.path().c_str(), &homeStatus);
    if (sourceStatus.st_dev == homeStatus.st_dev) {
        fs::remove_all(other);
        GTEST_SKIP() << "/dev/shm is on the same device as the temporary home";
    }
    const auto kept = keep(source);

    EXPECT_EQ(moveByPath(Trash(home.path()), source), std::errc::cross_device_link);

    EXPECT_EQ(readText(source), "elsewhere\n");
    EXPECT_TRUE(trashEntries(trashDir()).empty());
    EXPECT_TRUE(nothingLost(trashDir(), {kept}));
    fs::remove_all(other);
}

TEST_F(TrashTest, BadArgumentsFailWithoutTrace) {
    const std::string source = home.writeFile("docs/a.txt", 10);
    const zuz::platform::UniqueFd dir(::open(home.path("docs").c_str(), O_RDONLY | O_DIRECTORY));
    ASSERT_TRUE(dir);
    const zuz::platform::ExpectedEntry entry = identity(source);
    Trash trash(home.path());
    struct Case {
        int fd;
        std::string name;
        std::string originalPath;
        std::errc expected;
    };
    const std::vector<Case> cases = {
        {-1, "a.txt", source, std::errc::invalid_argument},
        {dir.get(), "", source, std::errc::invalid_argument},
        {dir.get(), ".", source, std::errc::invalid_argument},
        {dir.get(), "..", source, std::errc::invalid_argument},
        {dir.get(), "sub/a.txt", source, std::errc::invalid_argument},
        {dir.get(), "a.txt", "docs/a.txt", std::errc::invalid_argument},
        {dir.get(), "a.txt", "", std::errc::invalid_argument},
    };
    for (const Case& c : cases)
        EXPECT_EQ(trash.move(c.fd, c.name, c.originalPath, entry), c.expected)
            << c.name << " " << c.originalPath;
    // Gone by the rename: another program took it first, which skips this file alone.
    EXPECT_EQ(trash.move(dir.get(), "missing", home.path("docs/missing"), entry),
              zuz::platform::replacedEntryError());
    EXPECT_TRUE(exists(source));
    EXPECT_TRUE(trashEntries(trashDir()).empty());
}

TEST_F(TrashTest, SymbolicLinkIsMovedItselfNotItsTarget) {
    const std::string target = home.writeFile("docs/target", 10);
    const std::string link = home.path("docs/link");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    const auto kept = {keep(target), keep(link)};

    EXPECT_FALSE(moveByPath(Trash(home.path()), link));

    EXPECT_TRUE(exists(target));
    EXPECT_TRUE(fs::is_symlink(trashDir() + "/files/link"));
    EXPECT_TRUE(nothingLost(trashDir(), kept));
}

TEST_F(TrashTest, FollowsAnAbsoluteXdgDataHome) {
    ::setenv("XDG_DATA_HOME", home.path("data").c_str(), 1);
    const std::string first = home.writeFile("docs/a.txt", 10);
    EXPECT_FALSE(moveByPath(Trash(home.path()), first));
    EXPECT_TRUE(exists(home.path("data/Trash/files/a.txt")));
    EXPECT_EQ(trashEntries(home.path("data/Trash")).at(0).originalPath, first);

    // A relative value is ignored.
    ::setenv("XDG_DATA_HOME", "data", 1);
    const std::string second = home.writeFile("docs/b.txt", 10);
    EXPECT_FALSE(moveByPath(Trash(home.path()), second));
    EXPECT_TRUE(exists(trashDir() + "/files/b.txt"));
}

TEST_F(TrashTest, DefaultTrashIsTheOneOfTheHomeDirectory) {
    const char* savedHome = std::getenv("HOME");
    const std::string saved = savedHome ? savedHome : "";
    ::setenv("HOME", home.path().c_str(), 1);
    const std::string source = home.writeFile("docs/a.txt", 10);

    EXPECT_FALSE(moveByPath(Trash(), source));

    const auto entries = trashEntries(trashDir());
    if (savedHome)
        ::setenv("HOME", saved.c_str(), 1);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].originalPath, source);
}

} // namespace
