// The Trash's order of system calls, seen from below: this program defines fsync, syncfs, linkat,
// renameat2 and openat itself, so the Trash's calls reach these first (they hand every call on to
// the C library's). They record what a crash-safe info file needs, that it is synced before it
// gets its name, and they can refuse O_TMPFILE, as file systems without it do, so that the
// hidden-name way of publishing is taken.
#include "platform/Trash.h"
#include "support/TempHome.h"
#include "support/TrashContents.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <dlfcn.h>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct Event {
    // sync with inode 0: the whole file system (syncfs). claim and commit come from the Trash's
    // observer.
    enum Kind { sync, publish, create, claim, commit } kind;
    ino_t inode = 0;
    std::string name;     // where a publication put it
    bool durable = false; // of a commit
};

std::mutex eventsMutex;
std::vector<Event> events;
std::atomic<bool> recording = false;
std::atomic<bool> refuseUnnamedFiles = false;
std::atomic<int> refusedUnnamedFiles = 0;

void record(Event event) {
    if (!recording)
        return;
    const std::lock_guard lock(eventsMutex);
    events.push_back(std::move(event));
}

template <typename Function> Function* real(const char* name) {
    return reinterpret_cast<Function*>(::dlsym(RTLD_NEXT, name));
}

ino_t inodeAt(int dirFd, const char* path, int flags) {
    struct stat st {};
    const int saved = errno;
    const int result = ::fstatat(dirFd, path, &st, flags);
    errno = saved;
    return result == 0 ? st.st_ino : 0;
}

} // namespace

extern "C" {

int fsync(int fd) {
    record({Event::sync, inodeAt(fd, "", AT_EMPTY_PATH), {}});
    static auto* const next = real<int(int)>("fsync");
    return next(fd);
}

int syncfs(int fd) {
    record({Event::sync, 0, {}});
    static auto* const next = real<int(int)>("syncfs");
    return next(fd);
}

int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
    const int statFlags = (flags & AT_EMPTY_PATH ? AT_EMPTY_PATH : 0) |
                          (flags & AT_SYMLINK_FOLLOW ? 0 : AT_SYMLINK_NOFOLLOW);
    const ino_t inode = inodeAt(fromDir, from, statFlags);
    static auto* const next = real<int(int, const char*, int, const char*, int)>("linkat");
    const int result = next(fromDir, from, toDir, to, flags);
    if (result == 0)
        record({Event::publish, inode, to});
    return result;
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags) {
    const ino_t inode = inodeAt(fromDir, from, AT_SYMLINK_NOFOLLOW);
    static auto* const next =
        real<int(int, const char*, int, const char*, unsigned int)>("renameat2");
    const int result = next(fromDir, from, toDir, to, flags);
    if (result == 0)
        record({Event::publish, inode, to});
    return result;
}

int openat(int dirFd, const char* path, int flags, ...) {
    mode_t mode = 0;
    if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list arguments;
        va_start(arguments, flags);
        mode = va_arg(arguments, mode_t);
        va_end(arguments);
    }
    if (refuseUnnamedFiles && (flags & O_TMPFILE) == O_TMPFILE) {
        ++refusedUnnamedFiles;
        errno = EOPNOTSUPP;
        return -1;
    }
    static auto* const next = real<int(int, const char*, int, ...)>("openat");
    const int fd = next(dirFd, path, flags, mode);
    if (fd >= 0 && ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE))
        record({Event::create, inodeAt(fd, "", AT_EMPTY_PATH), {}});
    return fd;
}

} // extern "C"

namespace {

using zuz::test::TempHome;

class TrashSyscalls : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        ::unsetenv("XDG_DATA_HOME");
        refuseUnnamedFiles = GetParam();
        refusedUnnamedFiles = 0;
        const std::lock_guard lock(eventsMutex);
        events.clear();
    }
    void TearDown() override {
        recording = false;
        refuseUnnamedFiles = false;
    }
    bool refusesUnnamedFiles() const { return GetParam(); }

    std::string writeFile(const std::string& relative, const std::string& text) const {
        home.makeDirs("docs");
        const std::string path = home.path("docs/" + relative);
        std::ofstream(path) << text;
        return path;
    }
    std::string trashDir() const { return home.path(".local/share/Trash"); }

    TempHome home;
};

// Every info file is synced before it is linked (or renamed) to its name: a crash can leave an
// info file that is whole or none, never an empty one under a real name.
TEST_P(TrashSyscalls, InfoFileIsSyncedBeforeItGetsItsName) {
    const std::string first = writeFile("a.txt", "one");
    const std::string second = writeFile("b.txt", "two");
    recording = true;
    {
        zuz::platform::Trash trash(home.path());
        ASSERT_FALSE(zuz::test::moveByPath(trash, first));
        ASSERT_FALSE(zuz::test::moveByPath(trash, second));
    }
    recording = false;
    EXPECT_EQ(refusedUnnamedFiles > 0, refusesUnnamedFiles());

    const std::lock_guard lock(eventsMutex);
    int published = 0;
    for (size_t i = 0; i < events.size(); ++i) {
        const Event& event = events[i];
        if (event.kind != Event::publish || !event.name.ends_with(".trashinfo"))
            continue;
        ++published;
        bool synced = false;
        for (size_t j = 0; j < i && !synced; ++j)
            synced = events[j].kind == Event::sync && events[j].inode == event.inode;
        EXPECT_TRUE(synced) << event.name << " got its name before it was synced";
    }
    EXPECT_EQ(published, 2);
}

// Without O_TMPFILE the info file is written under a hidden name and renamed to its own without
// replacing anything: an earlier entry of the same name keeps its info file, and the new one
// takes the next name.
TEST_P(TrashSyscalls, InfoFileNeverReplacesAnEarlierEntrysOne) {
    const std::string earlier = writeFile("a.txt", "earlier");
    {
        zuz::platform::Trash trash(home.path());
        ASSERT_FALSE(zuz::test::moveByPath(trash, earlier));
    }
    const std::string later = writeFile("a.txt", "later");
    {
        zuz::platform::Trash trash(home.path());
        ASSERT_FALSE(zuz::test::moveByPath(trash, later));
    }
    EXPECT_EQ(refusedUnnamedFiles > 0, refusesUnnamedFiles());

    const auto entries = zuz::test::trashEntries(trashDir());
    ASSERT_EQ(entries.size(), 2u);
    for (const auto& entry : entries) {
        EXPECT_TRUE(entry.hasFile && entry.hasInfo) << entry.name;
        EXPECT_EQ(entry.originalPath, home.path("docs/a.txt")) << entry.name;
    }
    EXPECT_EQ(entries[0].name, "a.2.txt");
    EXPECT_EQ(entries[1].name, "a.txt");
    std::ifstream in(trashDir() + "/files/a.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "earlier");
    EXPECT_TRUE(zuz::test::trashConsistent(trashDir()));
}

// Records the claims and commits of a Trash among the system calls.
class RecordingObserver : public zuz::platform::TrashObserver {
public:
    std::error_code claiming(const zuz::platform::TrashClaim& claim) override {
        record({Event::claim, static_cast<ino_t>(claim.infoInode), claim.entry});
        return {};
    }
    void moved(const zuz::platform::TrashClaim&) override {}
    void released(const zuz::platform::TrashClaim&) override {}
    std::error_code commit(bool durable) override {
        record({Event::commit, 0, {}, durable});
        return {};
    }
};

// A batch over two directories, with a name taken twice: each info file is synced after it was
// written and before it gets its name, and its claim was committed before that, durably on the
// batched way (the one-by-one way, without O_TMPFILE, writes it as a single move does).
TEST_P(TrashSyscalls, BatchMakesInfoFilesAndClaimsDurableBeforeNamingThem) {
    home.makeDirs("docs");
    home.makeDirs("more");
    std::vector<std::pair<std::string, std::string>> files = {
        {"docs", "a.txt"}, {"docs", "b.txt"}, {"more", "a.txt"}, {"more", "c.txt"}};
    std::vector<zuz::platform::UniqueFd> directories;
    directories.emplace_back(::open(home.path("docs").c_str(), O_RDONLY | O_DIRECTORY));
    directories.emplace_back(::open(home.path("more").c_str(), O_RDONLY | O_DIRECTORY));
    std::vector<zuz::platform::TrashMove> moves;
    for (const auto& [directory, name] : files) {
        const std::string path = home.path(directory + "/" + name);
        std::ofstream(path) << path;
        struct stat st {};
        ASSERT_EQ(::lstat(path.c_str(), &st), 0);
        moves.push_back({directories[directory == "docs" ? 0 : 1].get(),
                         name,
                         path,
                         {st.st_dev, st.st_ino, std::nullopt}});
    }
    RecordingObserver observer;
    recording = true;
    {
        zuz::platform::Trash trash(home.path());
        trash.observe(&observer);
        const std::vector<std::error_code> results = trash.moveAll(moves);
        ASSERT_EQ(results.size(), moves.size());
        for (const std::error_code& error : results)
            EXPECT_FALSE(error) << error.message();
    }
    recording = false;
    EXPECT_EQ(refusedUnnamedFiles > 0, refusesUnnamedFiles());

    const std::lock_guard lock(eventsMutex);
    std::set<std::string> published;
    for (size_t i = 0; i < events.size(); ++i) {
        const Event& event = events[i];
        if (event.kind != Event::publish || !event.name.ends_with(".trashinfo"))
            continue;
        published.insert(event.name);
        const std::string entry = event.name.substr(0, event.name.size() - 10);
        // The last creation of this inode before its name, and what followed it.
        size_t created = i;
        for (size_t j = 0; j < i; ++j)
            if (events[j].kind == Event::create && events[j].inode == event.inode)
                created = j;
        ASSERT_LT(created, i) << event.name << " was not written by this move";
        bool synced = false;
        size_t claimed = i;
        bool committed = false;
        for (size_t j = created + 1; j < i; ++j) {
            const Event& e = events[j];
            synced |= e.kind == Event::sync && (e.inode == 0 || e.inode == event.inode);
            if (e.kind == Event::claim && e.name == entry && e.inode == event.inode)
                claimed = j;
            if (e.kind == Event::commit && j > claimed)
                committed |= e.durable || refusesUnnamedFiles();
        }
        EXPECT_TRUE(synced) << event.name << " got its name before it was synced";
        EXPECT_LT(claimed, i) << event.name << " got its name before its claim";
        EXPECT_TRUE(committed) << event.name << " got its name before its claim was committed";
    }
    EXPECT_EQ(published, (std::set<std::string>{"a.txt.trashinfo", "a.2.txt.trashinfo",
                                                "b.txt.trashinfo", "c.txt.trashinfo"}));
    EXPECT_TRUE(zuz::test::trashConsistent(trashDir()));
}

INSTANTIATE_TEST_SUITE_P(InfoFiles, TrashSyscalls, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("WithoutTmpfile")
                                               : std::string("WithTmpfile");
                         });

} // namespace
