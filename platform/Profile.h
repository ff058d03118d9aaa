#pragma once

#include <cstdint>

namespace zuz::platform {

// Which system's facts and words a build runs with: cache roots, health sources and the few
// texts that name the system. Both profiles are compiled everywhere, so each subsystem keeps a
// small table with one column per profile; this only says which column a binary reads.
enum class Profile : uint8_t { macOS, linuxOS };

// Chosen when the build is configured (ZUZ_PROFILE), never at run time.
Profile buildProfile();

} // namespace zuz::platform
