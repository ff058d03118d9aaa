#include "support/KilledRun.h"

#include "engine/Journal.h"
#include "platform/AppendLog.h"
#include "platform/StateDirectory.h"
#include "platform/Trash.h"

#include <cstdio>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace zuz::test {
namespace {

// As the Trash encodes Path=.
std::string percentEncoded(std::string_view path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : path) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0x0F]);
        }
    }
    return out;
}

} // namespace

::testing::AssertionResult leaveKilledRun(const std::string& home,
                                          const std::vector<std::string>& paths, bool moved) {
    platform::Trash trash(home);
    if (trash.prepare())
        return ::testing::AssertionFailure() << "no Trash";
    platform::UniqueFd state;
    if (platform::openStateDirectory(home, true, state))
        return ::testing::AssertionFailure() << "no state directory";
    platform::AppendLog log;
    if (platform::AppendLog::open(state.get(), journal::fileName, log))
        return ::testing::AssertionFailure() << "no journal";
    JournalWriter writer(std::move(log), {});
    if (writer.begin({trash.identity().device, trash.identity().inode}))
        return ::testing::AssertionFailure() << "journal not written";
    const std::string trashDir = home + "/.local/share/Trash";
    for (const std::string& path : paths) {
        const std::string entry = path.substr(path.rfind('/') + 1);
        const std::string info = trashDir + "/info/" + entry + ".trashinfo";
        struct stat file {};
        if (::lstat(path.c_str(), &file) != 0)
            return ::testing::AssertionFailure() << path << " is not there";
        const std::string text =
            "[Trash Info]\nPath=" + percentEncoded(path) + "\nDeletionDate=2027-01-01T00:00:00\n";
        const platform::UniqueFd fd(
            ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        struct stat written {};
        if (!fd || ::write(fd.get(), text.data(), text.size()) != ssize_t(text.size()) ||
            ::fstat(fd.get(), &written) != 0)
            return ::testing::AssertionFailure() << info << " not written";
        const platform::Timestamp modified{written.st_mtim.tv_sec, written.st_mtim.tv_nsec};
        if (writer.claiming(
                {entry, written.st_ino, modified, path, {file.st_dev, file.st_ino, {}}}))
            return ::testing::AssertionFailure() << "claim not written";
        if (moved && std::rename(path.c_str(), (trashDir + "/files/" + entry).c_str()) != 0)
            return ::testing::AssertionFailure() << path << " not moved";
    }
    if (writer.sync())
        return ::testing::AssertionFailure() << "journal not synced";
    return ::testing::AssertionSuccess();
}

} // namespace zuz::test
