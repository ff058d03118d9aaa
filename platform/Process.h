#pragma once

#include "platform/UniqueFd.h"

#include <spawn.h>
#include <sys/types.h>

namespace zuz::platform {

// A descriptor that becomes readable when the child `pid` ends, so a wait can end the moment it
// does; invalid where the system has no such handle (callers then poll).
UniqueFd openProcessHandle(pid_t pid);

// Adds the action that closes every descriptor above standard error in the child. Where the
// system has no such action this adds nothing and succeeds: close-on-exec on every descriptor
// of ours keeps them out of the child instead.
bool addCloseOtherDescriptors(posix_spawn_file_actions_t* actions);

} // namespace zuz::platform
