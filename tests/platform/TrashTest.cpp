#include "platform/Trash.h"

#include "platform/Text.h"
#include "support/TempHome.h"
#include "support/TrashContents.h"

#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using zuz::platform::Trash;
using zuz::test::keep;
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
    EXPECT_FALSE(trash.move(source));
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
        EXPECT_FALSE(trash.move(source)) << name;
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
    writeText(trashDir() + "/info/a.txt.2.trashinfo", "another\n");
    const std::string source = home.writeFile("docs/a.txt", 10);
    const auto kept = keep(source);

    EXPECT_FALSE(Trash(home.path()).move(source));

    EXPECT_EQ(readText(trashDir() + "/info/a.txt.trashinfo"), "someone else's\n");
    EXPECT_EQ(readText(trashDir() + "/files/a.txt"), "someone else's file\n");
    EXPECT_EQ(readText(trashDir() + "/info/a.txt.2.trashinfo"), "another\n");
    EXPECT_FALSE(exists(trashDir() + "/files/a.txt.2"));
    EXPECT_TRUE(exists(trashDir() + "/files/a.txt.3"));
    EXPECT_TRUE(nothingLost(trashDir(), {kept}));
}

TEST_F(TrashTest, OrphanInFilesIsNeverOverwritten) {
    makeTrash();
    writeText(trashDir() + "/files/a.txt", "orphan\n");
    const std::string source = home.writeFile("docs/a.txt", 10);
    const auto kept = keep(source);

    EXPECT_FALSE(Trash(home.path()).move(source));

    EXPECT_EQ(readText(trashDir() + "/files/a.txt"), "orphan\n");
    // The claim on the orphan's name was given up again.
    EXPECT_FALSE(exists(trashDir() + "/info/a.txt.trashinfo"));
    EXPECT_TRUE(exists(trashDir() + "/info/a.txt.2.trashinfo"));
    EXPECT_TRUE(nothingLost(trashDir(), {kept}));
    EXPECT_TRUE(trashConsistent(trashDir(), {"a.txt"}));
}

TEST_F(TrashTest, SameNameFromSeveralDirectoriesGetsNumbered) {
    std::vector<zuz::test::KeptFile> kept;
    Trash trash(home.path());
    for (const char* dir : {"one", "two"}) {
        const std::string source = home.writeFile(std::string(dir) + "/x.pcm", 10);
        kept.push_back(keep(source));
        EXPECT_FALSE(trash.move(source));
    }
    // A fresh Trash finds the next free name by itself.
    const std::string third = home.writeFile("three/x.pcm", 10);
    kept.push_back(keep(third));
    EXPECT_FALSE(Trash(home.path()).move(third));

    const auto entries = trashEntries(trashDir());
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "x.pcm");
    EXPECT_EQ(entries[0].originalPath, home.path("one/x.pcm"));
    EXPECT_EQ(entries[1].name, "x.pcm.2");
    EXPECT_EQ(entries[2].name, "x.pcm.3");
    EXPECT_EQ(entries[2].originalPath, third);
    EXPECT_TRUE(nothingLost(trashDir(), kept));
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
        EXPECT_FALSE(trash.move(source));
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

TEST_F(TrashTest, RefusesATrashThatIsNotAnOwnedDirectory) {
    struct Case {
        const char* label;
        std::function<void(const TempHome&)> setUp;
    };
    const auto link = [](const TempHome& h, const char* target, const char* at) {
        ASSERT_EQ(::symlink(h.path(target).c_str(), h.path(at).c_str()), 0) << at;
    };
    const std::vector<Case> cases = {
        {"Trash is a symbolic link",
         [&](const TempHome& h) {
             h.makeDirs(".local/share");
             h.makeDirs("elsewhere/files");
             h.makeDirs("elsewhere/info");
             link(h, "elsewhere", ".local/share/Trash");
         }},
        {"Trash is a dangling symbolic link",
         [&](const TempHome& h) {
             h.makeDirs(".local/share");
             h.makeDirs("elsewhere");
             link(h, "elsewhere/missing", ".local/share/Trash");
         }},
        {"Trash is a file",
         [&](const TempHome& h) {
             h.makeDirs("elsewhere");
             h.writeFile(".local/share/Trash", 10);
         }},
        {"files is a symbolic link",
         [&](const TempHome& h) {
             h.makeDirs(".local/share/Trash/info");
             h.makeDirs("elsewhere");
             link(h, "elsewhere", ".local/share/Trash/files");
         }},
        {"info is a symbolic link",
         [&](const TempHome& h) {
             h.makeDirs(".local/share/Trash/files");
             h.makeDirs("elsewhere");
             link(h, "elsewhere", ".local/share/Trash/info");
         }},
        {".local is a symbolic link",
         [&](const TempHome& h) {
             h.makeDirs("elsewhere/share/Trash/files");
             h.makeDirs("elsewhere/share/Trash/info");
             link(h, "elsewhere", ".local");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempHome h;
        c.setUp(h);
        const std::string source = h.writeFile("docs/a.txt", 10);
        const auto kept = keep(source);

        EXPECT_TRUE(Trash(h.path()).move(source));

        EXPECT_TRUE(nothingLost(h.path(".local/share/Trash"), {kept}));
        EXPECT_TRUE(exists(source));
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

TEST_F(TrashTest, ReadOnlyInfoDirectoryLeavesNoTrace) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root ignores directory permissions";
    makeTrash();
    ::chmod((trashDir() + "/info").c_str(), 0500);
    const std::string source = home.writeFile("docs/a.txt", 10);
    const auto kept = keep(source);

    EXPECT_EQ(Trash(home.path()).move(source), std::errc::permission_denied);

    EXPECT_TRUE(exists(source));
    EXPECT_TRUE(isEmptyDirectory(trashDir() + "/info"));
    EXPECT_TRUE(isEmptyDirectory(trashDir() + "/files"));
    EXPECT_TRUE(nothingLost(trashDir(), {kept}));
}

TEST_F(TrashTest, FailedRenameRemovesTheClaimedInfoFile) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root ignores directory permissions";
    makeTrash();
    ::chmod((trashDir() + "/files").c_str(), 0500);
    const std::string source = home.writeFile("docs/a.txt", 10);
    const auto kept = keep(source);

    EXPECT_EQ(Trash(home.path()).move(source), std::errc::permission_denied);

    EXPECT_TRUE(exists(source));
    EXPECT_TRUE(isEmptyDirectory(trashDir() + "/info"));
    EXPECT_TRUE(nothingLost(trashDir(), {kept}));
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

    EXPECT_EQ(Trash(home.path()).move(source), std::errc::cross_device_link);

    EXPECT_EQ(readText(source), "elsewhere\n");
    EXPECT_TRUE(trashEntries(trashDir()).empty());
    EXPECT_TRUE(nothingLost(trashDir(), {kept}));
    fs::remove_all(other);
}

TEST_F(TrashTest, BadPathsFailWithoutTrace) {
    Trash trash(home.path());
    EXPECT_EQ(trash.move(home.path("docs/missing")), std::errc::no_such_file_or_directory);
    EXPECT_EQ(trash.move("relative/a.txt"), std::errc::invalid_argument);
    EXPECT_EQ(trash.move(""), std::errc::invalid_argument);
    EXPECT_EQ(trash.move(home.path() + "/"), std::errc::invalid_argument);
    EXPECT_EQ(trash.move(home.path() + "/.."), std::errc::invalid_argument);
    EXPECT_TRUE(trashEntries(trashDir()).empty());
}

TEST_F(TrashTest, SymbolicLinkIsMovedItselfNotItsTarget) {
    const std::string target = home.writeFile("docs/target", 10);
    const std::string link = home.path("docs/link");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    const auto kept = {keep(target), keep(link)};

    EXPECT_FALSE(Trash(home.path()).move(link));

    EXPECT_TRUE(exists(target));
    EXPECT_TRUE(fs::is_symlink(trashDir() + "/files/link"));
    EXPECT_TRUE(nothingLost(trashDir(), kept));
}

TEST_F(TrashTest, FollowsAnAbsoluteXdgDataHome) {
    ::setenv("XDG_DATA_HOME", home.path("data").c_str(), 1);
    const std::string first = home.writeFile("docs/a.txt", 10);
    EXPECT_FALSE(Trash(home.path()).move(first));
    EXPECT_TRUE(exists(home.path("data/Trash/files/a.txt")));
    EXPECT_EQ(trashEntries(home.path("data/Trash")).at(0).originalPath, first);

    // A relative value is ignored.
    ::setenv("XDG_DATA_HOME", "data", 1);
    const std::string second = home.writeFile("docs/b.txt", 10);
    EXPECT_FALSE(Trash(home.path()).move(second));
    EXPECT_TRUE(exists(trashDir() + "/files/b.txt"));
}

TEST_F(TrashTest, MoveToTrashUsesTheHomeDirectory) {
    const char* savedHome = std::getenv("HOME");
    const std::string saved = savedHome ? savedHome : "";
    ::setenv("HOME", home.path().c_str(), 1);
    const std::string source = home.writeFile("docs/a.txt", 10);

    EXPECT_FALSE(zuz::platform::moveToTrash(source));

    const auto entries = trashEntries(trashDir());
    if (savedHome)
        ::setenv("HOME", saved.c_str(), 1);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].originalPath, source);
}

} // namespace
