#pragma once

#include "platform/SystemFiles.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zuz::platform {

// One process of the Linux process table: the command it was started by (argv[0], or the task
// name when it has none) and its resident memory in KiB.
struct ProcessMemoryUse {
    std::string command;
    int64_t residentKB = 0;
};

// Every process under `files`' /proc with a resident size, in listing order. The kernel's own
// task name is cut to 15 bytes, so argv[0] names the program instead, as the process list of the
// busy rule does. Processes that end while being read are left out; nothing when /proc cannot be
// listed.
std::optional<std::vector<ProcessMemoryUse>> processMemory(const SystemFiles& files);

} // namespace zuz::platform
