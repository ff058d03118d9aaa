#include "platform/Process.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace zuz::platform {

UniqueFd openProcessHandle(pid_t pid) {
#if defined(__linux__) && defined(SYS_pidfd_open)
    return UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
#else
    (void)pid;
    return UniqueFd();
#endif
}

bool addCloseOtherDescriptors(posix_spawn_file_actions_t* actions) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    return ::posix_spawn_file_actions_addclosefrom_np(actions, STDERR_FILENO + 1) == 0;
#else
    (void)actions;
    return true;
#endif
}

} // namespace zuz::platform
