// Write permission for the user's private group, through the whole engine with real accounts:
// a tree made under umask 002 is the user's own while the group is theirs alone, and another's as
// soon as a second account is in the group or has it as primary group. Root makes throwaway
// accounts for each case and removes them afterwards.

#include "AttackSupport.h"

#include <fcntl.h>
#include <filesystem>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace zuz;
using namespace zuz::test;
using namespace zuz::test::attack;

extern char** environ;

namespace {

// Runs one of the shadow tools (useradd, usermod, userdel, groupdel) with its output dropped.
bool runTool(std::vector<std::string> argv) {
    std::vector<char*> args;
    for (std::string& arg : argv)
        args.push_back(arg.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return !failed && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// Accounts made for one test, each with a private group of its own (useradd --user-group),
// removed with their groups when the test ends.
class ThrowawayAccounts {
public:
    ThrowawayAccounts() = default;
    ThrowawayAccounts(const ThrowawayAccounts&) = delete;
    ThrowawayAccounts& operator=(const ThrowawayAccounts&) = delete;
    ~ThrowawayAccounts() {
        // Last made first: an account whose primary group is an earlier one's goes before it.
        for (auto it = names_.rbegin(); it != names_.rend(); ++it) {
            runTool({"/usr/sbin/userdel", *it});
            runTool({"/usr/sbin/groupdel", *it});
        }
    }

    std::optional<TestUser> add(const std::string& suffix) {
        const std::string name = "zuzg" + std::to_string(::getpid()) + suffix;
        if (!runTool({"/usr/sbin/useradd", "--system", "--no-create-home", "--shell",
                      "/usr/sbin/nologin", "--user-group", name}))
            return std::nullopt;
        names_.push_back(name);
        const passwd* account = ::getpwnam(name.c_str());
        if (!account)
            return std::nullopt;
        return TestUser{account->pw_uid, account->pw_gid};
    }
    const std::string& name(size_t index) const { return names_.at(index); }

private:
    std::vector<std::string> names_;
};

// Every directory of the home group-writable, every file group-readable and -writable, as the
// tools leave them under umask 002.
void asUnderUmask002(const UserHome& home) {
    ::chmod(home.path().c_str(), 0775);
    for (const auto& entry : fs::recursive_directory_iterator(home.path())) {
        if (entry.is_symlink())
            continue;
        ::chmod(entry.path().c_str(), entry.is_directory() ? 0775 : 0664);
    }
}

enum class Sharing { none, secondMember, anotherPrimary };

struct GroupCase {
    const char* name;
    Sharing sharing;
};

void PrintTo(const GroupCase& c, std::ostream* out) {
    *out << c.name;
}

// Makes the owner's group shared the way `sharing` says, with a second account made for it.
::testing::AssertionResult share(ThrowawayAccounts& accounts, Sharing sharing) {
    if (sharing == Sharing::none)
        return ::testing::AssertionSuccess();
    if (!accounts.add("b"))
        return ::testing::AssertionFailure() << "cannot make the second account";
    const std::string& owner = accounts.name(0);
    const std::string& other = accounts.name(1);
    const bool done = sharing == Sharing::secondMember
                          ? runTool({"/usr/sbin/usermod", "--append", "--groups", owner, other})
                          : runTool({"/usr/sbin/usermod", "--gid", owner, other});
    return done ? ::testing::AssertionSuccess()
                : ::testing::AssertionFailure() << "usermod failed for " << other;
}

class GroupWrite : public ::testing::TestWithParam<GroupCase> {
protected:
    void SetUp() override {
        if (!runningAsRoot())
            GTEST_SKIP() << "needs root to make accounts; run scripts/test as root";
        if (::access("/usr/sbin/useradd", X_OK) != 0)
            GTEST_SKIP() << "needs useradd and usermod (Debian's passwd)";
        auto owner = accounts.add("a");
        ASSERT_TRUE(owner) << "cannot make a throwaway account";
        user = *owner;
    }

    bool groupIsPrivate() const { return GetParam().sharing == Sharing::none; }

    ThrowawayAccounts accounts;
    TestUser user{};
};

// The standard tree with every directory group-writable: found and cleaned whole while the group
// is private; Zero KB and nothing moved once it is shared.
TEST_P(GroupWrite, TreeIsTheUsersOwnOnlyWhileTheGroupIsPrivate) {
    UserHome home(user);
    home.buildStandardTree();
    asUnderUmask002(home);
    ASSERT_TRUE(share(accounts, GetParam().sharing));
    const std::vector<Entry> before = inventory(home);

    const auto run = scanAndClean(home);
    ASSERT_TRUE(run);
    EXPECT_TRUE(run->problem.empty()) << run->problem;
    EXPECT_TRUE(nothingLost(home, before));
    if (groupIsPrivate()) {
        EXPECT_EQ(run->candidateTotal(), size_t(standardCandidates));
        EXPECT_EQ(run->result.moved, standardCandidates);
        EXPECT_TRUE(run->log.empty()) << ::testing::PrintToString(run->log);
        EXPECT_EQ(trashedFiles(home), size_t(standardCandidates));
    } else {
        EXPECT_EQ(run->candidateTotal(), 0u);
        EXPECT_EQ(run->result.moved, 0);
        EXPECT_EQ(trashedFiles(home), 0u);
    }
}

// A Trash `files` of mode 0775: taken while the group is private, refused with a message that
// names it once the group has a second member (or is another account's primary group).
TEST_P(GroupWrite, TrashFilesOfASharedGroupIsRefused) {
    UserHome home(user);
    home.buildStandardTree();
    home.makeDirs(std::string(trashPath) + "/files");
    home.makeDirs(std::string(trashPath) + "/info");
    ::chmod((home.trash() + "/files").c_str(), 0775);
    ASSERT_TRUE(share(accounts, GetParam().sharing));
    const std::vector<Entry> before = inventory(home);

    const auto run = scanAndClean(home);
    ASSERT_TRUE(run);
    ASSERT_EQ(run->candidateTotal(), size_t(standardCandidates));
    EXPECT_TRUE(nothingLost(home, before));
    if (groupIsPrivate()) {
        EXPECT_EQ(run->result.moved, standardCandidates);
        EXPECT_TRUE(run->log.empty()) << ::testing::PrintToString(run->log);
    } else {
        EXPECT_EQ(run->result.moved, 0);
        EXPECT_EQ(run->result.skipped, standardCandidates);
        EXPECT_EQ(run->log,
                  failedEverywhere("Others may write to it", "~/.local/share/Trash/files"));
        EXPECT_TRUE(fs::is_empty(home.trash() + "/files"));
        EXPECT_TRUE(fs::is_empty(home.trash() + "/info"));
    }
}

INSTANTIATE_TEST_SUITE_P(Accounts, GroupWrite,
                         ::testing::Values(GroupCase{"PrivateGroup", Sharing::none},
                                           GroupCase{"SecondMember", Sharing::secondMember},
                                           GroupCase{"AnotherAccountsPrimaryGroup",
                                                     Sharing::anotherPrimary}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
