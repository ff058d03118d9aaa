#include "support/TempHome.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <pwd.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace zuz::test {
namespace {

// The Linux cache roots follow these; every test builds its caches under its own temporary home,
// where an inherited value would move them out of reach.
[[maybe_unused]] const bool cacheVariablesCleared = [] {
    ::unsetenv("XDG_CACHE_HOME");
    for (const char* variable :
         {"npm_config_cache", "NPM_CONFIG_CACHE", "PNPM_HOME", "GOCACHE", "CCACHE_DIR"})
        ::unsetenv(variable);
    ::unsetenv("PIP_CACHE_DIR");
    return true;
}();

} // namespace

TempDir::TempDir(const std::string& prefix) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + ".XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = buffer.data();
}

TempDir::~TempDir() {
    // Restore search and write permission that a test may have taken away, then remove.
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(
             path_, fs::directory_options::skip_permission_denied, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (it->is_directory(error) && !it->is_symlink(error))
            ::chmod(it->path().c_str(), 0700);
    }
    ::chmod(path_.c_str(), 0700);
    fs::remove_all(path_, error);
}

void TempHome::makeDirs(const std::string& relative) const {
    fs::create_directories(path(relative));
}

void writeBack(const std::string& directory) {
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::syncfs(fd);
    ::close(fd);
}

std::string TempHome::writeFile(const std::string& relative, size_t size, double ageDays) const {
    const std::string full = path(relative);
    fs::create_directories(fs::path(full).parent_path());
    int fd = ::open(full.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::runtime_error("cannot create " + full);
    std::vector<char> data(size, 'z');
    size_t written = 0;
    while (written < size) {
        ssize_t n = ::write(fd, data.data() + written, size - written);
        if (n <= 0)
            break;
        written += static_cast<size_t>(n);
    }
    ::close(fd);
    setAge(relative, ageDays);
    return full;
}

double secondsAgo(double ageDays) {
    return static_cast<double>(std::time(nullptr)) - ageDays * 86400.0;
}

void TempHome::setAge(const std::string& relative, double ageDays) const {
    const double when = secondsAgo(ageDays);
    timespec times[2];
    times[0].tv_sec = static_cast<time_t>(when);
    times[0].tv_nsec = 0;
    times[1] = times[0];
    ::utimensat(AT_FDCWD, path(relative).c_str(), times, AT_SYMLINK_NOFOLLOW);
}

bool runningAsRoot() {
    return ::geteuid() == 0;
}

std::optional<TestUser> testUser() {
    const char* name = std::getenv("ZUZ_TEST_USER");
    if (!name || !*name)
        return std::nullopt;
    const passwd* entry = ::getpwnam(name);
    if (!entry || entry->pw_uid == 0)
        return std::nullopt;
    return TestUser{entry->pw_uid, entry->pw_gid};
}

std::optional<std::string> runAsUser(const TestUser& user,
                                     const std::function<std::string()>& body) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return std::nullopt;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return std::nullopt;
    }
    if (pid == 0) {
        ::close(fds[0]);
        if (::setgroups(0, nullptr) != 0 || ::setresgid(user.gid, user.gid, user.gid) != 0 ||
            ::setresuid(user.uid, user.uid, user.uid) != 0)
            ::_exit(120);
        const std::string text = body();
        size_t written = 0;
        while (written < text.size()) {
            ssize_t n = ::write(fds[1], text.data() + written, text.size() - written);
            if (n <= 0)
                ::_exit(121);
            written += static_cast<size_t>(n);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string text;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n > 0)
            text.append(buffer, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return text;
}

} // namespace zuz::test
