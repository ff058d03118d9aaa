#pragma once

#include <QString>
#include <string>

namespace zuz {

// Why the window will find nothing, in the words of the command-line note, for the status line
// and the log: the program runs as root or with a changed user ID, or `home`, the engine's, is
// refused. Empty when the caches are scanned.
QString windowStartupNote(const std::string& home);

} // namespace zuz
