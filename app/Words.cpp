#include "app/Words.h"

namespace zuz {

namespace {

constexpr WindowWords macOSWords{
    .subtitle = "Daily Mac health checks plus safe user cache cleanup.",
    .overallTile = "Mac Status",
    .cleanupNote = "Cache files must be at least 7 days old. Review moved files in Finder's Trash.",
    .reviewTrash = "Review Trash in Finder.",
    .aboutLine = "A free Mac health and cache utility from Quorvalent.",
    .systemMonitor = "Activity Monitor",
    .diskUtility = "Disk Utility",
};

constexpr WindowWords linuxWords{
    .subtitle = "Daily health checks plus safe user cache cleanup.",
    .overallTile = "System Status",
    .cleanupNote = "Cache files must be at least 7 days old. Review moved files in the Trash.",
    .reviewTrash = "Review Trash in your file manager.",
    .aboutLine = "A free health and cache utility from Quorvalent.",
    .systemMonitor = "System Monitor",
    .diskUtility = "Disks",
};

} // namespace

const WindowWords& windowWords(platform::Profile profile) {
    return profile == platform::Profile::macOS ? macOSWords : linuxWords;
}

} // namespace zuz
