#pragma once

#include "platform/Home.h"

#include <string>

namespace zuz {

// The one line that says why a home is refused ("zuz-ovizivu: ..."); empty for a good one.
std::string homeRefusalNote(const platform::ResolvedHome& home);

// The home resolved once at start: HOME is set to the resolved directory, which every part of
// the program then reads, when it is a directory of the real user. Returns the resolution.
platform::ResolvedHome useResolvedHome();

} // namespace zuz
