#pragma once

#include "platform/SystemFiles.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zuz::platform {

// One process of the Linux process table: the name of the program it runs and its resident
// memory in KiB.
struct ProcessMemoryUse {
    uint64_t pid = 0;
    std::string name;
    int64_t residentKB = 0;
};

// Every process under `files`' /proc with a resident size, in listing order. A process is named
// by the base name of /proc/PID/exe where that link can be read, else by its task name (what
// `ps -o comm` shows). Never by argv: a process writes what it likes there, and Chromium's
// children put their whole command line, profile path included, into argv[0]; `exec -a` puts any
// text there. Processes that end while being read are left out; nothing when /proc cannot be
// listed.
std::optional<std::vector<ProcessMemoryUse>> processMemory(const SystemFiles& files);

} // namespace zuz::platform
