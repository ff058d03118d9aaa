#include "AttackSupport.h"

#include "platform/Trash.h"
#include "support/TrashContents.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <grp.h>
#include <linux/fs.h>
#include <sched.h>
#include <sstream>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>

namespace fs = std::filesystem;

namespace zuz::test::attack {
namespace {

const std::string& wheelHash = wheelLeaf;

std::string printable(std::string_view bytes) {
    std::string out;
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7F) {
            out.push_back(c);
        } else {
            out += "\\x";
            out.push_back("0123456789abcdef"[u >> 4]);
            out.push_back("0123456789abcdef"[u & 15]);
        }
    }
    return out;
}

void chownTree(const std::string& path, const TestUser& user) {
    ::lchown(path.c_str(), user.uid, user.gid);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return;
    DIR* dir = ::opendir(path.c_str());
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            chownTree(path + "/" + name, user);
    }
    ::closedir(dir);
}

void collect(const std::string& path, const std::string& skip, std::vector<Entry>& out) {
    if (path == skip)
        return;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return;
    if (!S_ISDIR(st.st_mode)) {
        out.push_back({path, st.st_dev, st.st_ino, st.st_size, st.st_mtim});
        return;
    }
    DIR* dir = ::opendir(path.c_str());
    if (!dir)
        return;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    for (const std::string& name : names)
        collect(path + "/" + name, skip, out);
}

bool writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        text.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

std::string serialize(const EngineRun& run) {
    std::ostringstream out;
    out << "candidates " << run.candidates[0] << ' ' << run.candidates[1] << ' '
        << run.candidates[2] << '\n';
    out << "limited " << run.limited[0] << ' ' << run.limited[1] << ' ' << run.limited[2] << '\n';
    out << "result " << run.result.moved << ' ' << run.result.skipped << ' '
        << run.result.estimatedBytes << '\n';
    for (const std::string& line : run.log)
        out << "log " << line << '\n';
    if (!run.problem.empty())
        out << "problem " << run.problem << '\n';
    return out.str();
}

EngineRun deserialize(const std::string& text) {
    EngineRun run;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        if (kind == "candidates") {
            fields >> run.candidates[0] >> run.candidates[1] >> run.candidates[2];
        } else if (kind == "limited") {
            fields >> run.limited[0] >> run.limited[1] >> run.limited[2];
        } else if (kind == "result") {
            fields >> run.result.moved >> run.result.skipped >> run.result.estimatedBytes;
        } else if (kind == "log") {
            run.log.push_back(line.substr(4));
        } else if (kind == "problem") {
            run.problem = line.substr(8);
        }
    }
    return run;
}

} // namespace

UserHome::UserHome(const TestUser& user) : user_(user) {
    owned_.emplace();
    path_ = owned_->path();
    if (::chown(path_.c_str(), user.uid, user.gid) != 0)
        throw std::runtime_error("cannot give the home to the test user");
}

UserHome::UserHome(const TestUser& user, std::string path) : path_(std::move(path)), user_(user) {
    if (::chown(path_.c_str(), user.uid, user.gid) != 0)
        throw std::runtime_error("cannot give the home to the test user");
}

void UserHome::makeDirs(const std::string& relative) const {
    fs::create_directories(path(relative));
    handOver();
}

std::string UserHome::writeFile(const std::string& relative, size_t size, double ageDays) const {
    fs::create_directories(fs::path(path(relative)).parent_path());
    const std::string full = path(relative);
    const int fd =
        ::open(full.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        throw std::runtime_error("cannot create " + printable(full));
    const std::string data(size, 'z');
    const bool ok = writeAll(fd, data);
    ::close(fd);
    if (!ok)
        throw std::runtime_error("cannot write " + printable(full));
    timespec times[2];
    times[0].tv_sec = static_cast<time_t>(secondsAgo(ageDays));
    times[0].tv_nsec = 123456789; // a nanosecond part, so that a copy must match it too
    times[1] = times[0];
    ::utimensat(AT_FDCWD, full.c_str(), times, AT_SYMLINK_NOFOLLOW);
    chownTree(full, user_);
    return full;
}

void UserHome::copyFile(const std::string& from, const std::string& to) const {
    struct stat st {};
    if (::lstat(path(from).c_str(), &st) != 0)
        throw std::runtime_error("cannot copy " + printable(from));
    const int in = ::open(path(from).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    const int out =
        ::open(path(to).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
    if (in < 0 || out < 0)
        throw std::runtime_error("cannot copy " + printable(from) + " to " + printable(to));
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(in, buffer, sizeof buffer)) > 0)
        writeAll(out, std::string_view(buffer, static_cast<size_t>(n)));
    ::close(in);
    ::close(out);
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(AT_FDCWD, path(to).c_str(), times, AT_SYMLINK_NOFOLLOW);
    ::lchown(path(to).c_str(), st.st_uid, st.st_gid);
}

void UserHome::handOver() const {
    chownTree(path_, user_);
}

void UserHome::buildStandardTree() const {
    writeFile(std::string(xcodeRoot) + "/ABC/victim.pcm");
    writeFile(std::string(xcodeRoot) + "/ABC/second.pcm");
    writeFile(std::string(xcodeRoot) + "/ABC/young.pcm", 4096, 2);
    writeFile(std::string(xcodeRoot) + "/DEF/bystander.pcm");
    writeFile(std::string(pipRoot) + "/ab/cd/ef/" + wheelHash + "/pkg-1.0-py3-none-any.whl");
    writeFile(std::string(afterEffectsRoot) + "/24.0/Disk Cache - Local.noindex/0A/frame.aecache");
    writeFile("Documents/report.txt", 4096, 60);
    fs::create_directories(path("Outside"));
    fs::create_directories(path("Aside"));
    handOver();
}

std::optional<std::string> idleProcessList() {
    return std::string("/sbin/launchd\n-zsh\n");
}

std::optional<EngineRun> scanAndClean(const UserHome& home, const EngineOptions& options) {
    int toRoot[2];
    int toUser[2];
    if (::pipe2(toRoot, O_CLOEXEC) != 0)
        return std::nullopt;
    if (::pipe2(toUser, O_CLOEXEC) != 0) {
        ::close(toRoot[0]);
        ::close(toRoot[1]);
        return std::nullopt;
    }
    // The root step waits on its own thread: the engine's process signals it between scan and
    // cleanup and goes on once it has answered.
    std::promise<void> started;
    std::thread helper([&] {
        started.set_value();
        char byte;
        ssize_t n;
        do {
            n = ::read(toRoot[0], &byte, 1);
        } while (n < 0 && errno == EINTR);
        if (n != 1)
            return;
        if (options.betweenScanAndClean)
            options.betweenScanAndClean();
        (void)!::write(toUser[1], "g", 1);
    });
    // Fork only once the helper runs its own code: a thread still being set up may hold locks of
    // the allocator (the sanitizers' one does), which the engine's process would inherit held and
    // its scan threads then wait on for ever.
    started.get_future().wait();
    const std::optional<std::string> text = runAsUser(home.user(), [&]() -> std::string {
        EngineRun run;
        ::setenv("HOME", home.path().c_str(), 1);
        ::unsetenv("XDG_DATA_HOME");
        const CacheCleaner cleaner(home.path());
        std::vector<ScanResult> results = cleaner.scan();
        for (size_t i = 0; i < results.size() && i < 3; ++i) {
            results[i].selected = true;
            run.candidates[i] = results[i].candidates.size();
            run.limited[i] = results[i].limited;
        }
        char byte = 's';
        if (::write(toRoot[1], &byte, 1) != 1 || ::read(toUser[0], &byte, 1) != 1)
            run.problem = "lost the root step";
        const auto log = [&](const std::string& message) {
            run.log.push_back(message);
        };
        if (options.defaultCleanup) {
            run.result = cleaner.clean(results, log);
        } else {
            platform::Trash trash(home.path());
            run.result =
                cleaner.clean(results, options.commands, zuz::CacheCleaner::moveInto(trash), log);
        }
        return serialize(run);
    });
    ::close(toRoot[1]); // the helper sees the end if the child never signalled
    helper.join();
    ::close(toRoot[0]);
    ::close(toUser[0]);
    ::close(toUser[1]);
    if (!text)
        return std::nullopt;
    return deserialize(*text);
}

std::vector<Entry> inventory(const UserHome& home) {
    std::vector<Entry> out;
    collect(home.path(), home.trash(), out);
    return out;
}

::testing::AssertionResult nothingLost(const UserHome& home, const std::vector<Entry>& before,
                                       const std::set<std::string>& orphans) {
    const std::string trash = home.trash();
    std::unordered_multimap<std::string, std::string> trashedAs; // original path -> name
    for (const TrashEntry& candidate : trashEntries(trash))
        if (candidate.hasFile && candidate.hasInfo && candidate.originalPath)
            trashedAs.emplace(*candidate.originalPath, candidate.name);
    const auto inCaches = [&](const std::string& path) {
        for (const std::string& root : {afterEffectsRoot, xcodeRoot, pipRoot}) {
            const std::string prefix = home.path(root) + "/";
            if (path.compare(0, prefix.size(), prefix) == 0)
                return true;
        }
        return false;
    };
    for (const Entry& entry : before) {
        struct stat st {};
        if (::lstat(entry.path.c_str(), &st) == 0 && st.st_dev == entry.device &&
            st.st_ino == entry.inode) {
            if (st.st_size != entry.size || st.st_mtim.tv_sec != entry.modified.tv_sec ||
                st.st_mtim.tv_nsec != entry.modified.tv_nsec)
                return ::testing::AssertionFailure() << printable(entry.path) << " was changed";
            continue;
        }
        bool trashed = false;
        const auto [first, last] = trashedAs.equal_range(entry.path);
        for (auto it = first; it != last && !trashed; ++it) {
            const std::string inTrash = trash + "/files/" + it->second;
            trashed = ::lstat(inTrash.c_str(), &st) == 0 && st.st_dev == entry.device &&
                      st.st_ino == entry.inode;
        }
        if (!trashed)
            return ::testing::AssertionFailure()
                   << printable(entry.path) << " is neither in place nor in the Trash";
        if (!inCaches(entry.path))
            return ::testing::AssertionFailure()
                   << printable(entry.path) << " lay outside the caches but was moved";
    }
    return trashConsistent(trash, orphans);
}

size_t trashedFiles(const UserHome& home) {
    size_t count = 0;
    for (const TrashEntry& entry : trashEntries(home.trash()))
        count += entry.hasFile && entry.hasInfo;
    return count;
}

TmpfsMount::TmpfsMount(const std::string& path, const TestUser& user, const std::string& size)
    : path_(path) {
    fs::create_directories(path);
    const std::string options = "size=" + size + ",mode=0700,uid=" + std::to_string(user.uid) +
                                ",gid=" + std::to_string(user.gid);
    if (::mount("tmpfs", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0)
        mounted_ = true;
    else
        error_ = std::strerror(errno);
}

TmpfsMount::~TmpfsMount() {
    unmount();
}

void TmpfsMount::unmount() {
    if (mounted_)
        ::umount2(path_.c_str(), MNT_DETACH);
    mounted_ = false;
}

bool setInodeFlags(const std::string& path, int flags, bool on) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    int current = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &current) == 0;
    if (ok) {
        current = on ? (current | flags) : (current & ~flags);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &current) == 0;
    }
    ::close(fd);
    return ok;
}

[[maybe_unused]] const auto* const registered =
    ::testing::AddGlobalTestEnvironment(new PrivateMounts);

namespace {
const std::string exchanged = xcodeRoot + "/ABC";
const std::string exchangeLink = xcodeRoot + "/LINK";
} // namespace

ExchangeLoop::ExchangeLoop(const UserHome& home, uid_t uid, gid_t gid) {
    void* shared = ::mmap(nullptr, sizeof(std::atomic<long>), PROT_READ | PROT_WRITE,
                          MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED)
        return;
    count_ = new (shared) std::atomic<long>(0);
    const std::string directoryPath = home.path(exchanged);
    const std::string linkPath = home.path(exchangeLink);
    const std::string targetPath = home.path("Documents/proj");
    pid_ = ::fork();
    if (pid_ != 0)
        return;
    // Forked while the engine's child may still be starting: a copy of its result pipe here
    // would keep the reader waiting for as long as the loop runs.
    ::close_range(3, ~0u, 0);
    if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 ||
        ::setresuid(uid, uid, uid) != 0)
        ::_exit(120);
    if (::symlink(targetPath.c_str(), linkPath.c_str()) != 0)
        ::_exit(121);
    for (;;) {
        if (::renameat2(AT_FDCWD, directoryPath.c_str(), AT_FDCWD, linkPath.c_str(),
                        RENAME_EXCHANGE) == 0)
            count_->fetch_add(1, std::memory_order_relaxed);
    }
}

bool ExchangeLoop::running(long exchanges) const {
    for (int i = 0; i < 2000 && pid_ > 0; ++i) {
        if (count_->load() >= exchanges)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

long ExchangeLoop::exchanges() const {
    return count_ ? count_->load() : 0;
}

void ExchangeLoop::stop() {
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

void ExchangeLoop::undo(const UserHome& home) {
    if (fs::is_symlink(home.path(exchanged)))
        ::renameat2(AT_FDCWD, home.path(exchanged).c_str(), AT_FDCWD,
                    home.path(exchangeLink).c_str(), RENAME_EXCHANGE);
    ::unlink(home.path(exchangeLink).c_str());
}

void openXcodeChain(const UserHome& home) {
    std::string chain;
    ::chmod(home.path("").c_str(), 0755);
    for (const std::string& component : rootComponents(CacheTarget::xcode)) {
        chain += (chain.empty() ? "" : "/") + component;
        if (chain != xcodeRoot)
            ::chmod(home.path(chain).c_str(), 0755);
    }
}

bool writeOldFiles(const std::string& dir, int count, const std::string& stem,
                   const std::string& extension) {
    const timespec old[2] = {{static_cast<time_t>(secondsAgo(30)), 0},
                             {static_cast<time_t>(secondsAgo(30)), 0}};
    fs::create_directories(dir);
    for (int i = 0; i < count; ++i) {
        const std::string path = dir + "/" + stem + std::to_string(i) + extension;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        const bool ok = fd >= 0 && ::write(fd, "z", 1) == 1 && ::futimens(fd, old) == 0;
        if (fd >= 0)
            ::close(fd);
        if (!ok)
            return false;
    }
    return true;
}

void PrivateMounts::SetUp() {
    if (::geteuid() != 0)
        return;
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        std::fprintf(stderr, "warning: no private mount namespace (%s); mounts are shared\n",
                     std::strerror(errno));
}

} // namespace zuz::test::attack
