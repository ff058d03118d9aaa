#pragma once

#include "platform/Profile.h"

#include <string_view>

namespace zuz {

// The window's texts that name the system. On Linux they say it plainly: there is no Mac, no
// Finder and no Activity Monitor there, and the Tools menu opens the desktop's own utilities.
struct WindowWords {
    std::string_view subtitle;
    std::string_view overallTile;
    std::string_view cleanupNote;
    // The sentence of the cleanup confirmation that says where the moved files can be seen.
    std::string_view reviewTrash;
    std::string_view aboutLine;
    std::string_view systemMonitor;
    std::string_view diskUtility;
};

const WindowWords& windowWords(platform::Profile profile = platform::buildProfile());

} // namespace zuz
