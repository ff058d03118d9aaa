#include "app/StartupNote.h"

#include "app/HomeNote.h"
#include "app/Reports.h"

#include <string>
#include <unistd.h>

namespace zuz {

QString windowStartupNote(const std::string& home) {
    std::string note(scanRefusalNote(::getuid(), ::geteuid()));
    if (note.empty())
        note = homeRefusalNote(platform::resolveHome(home, ::getuid()));
    // The note as a sentence of the window: without the program's name, capitalised, ended.
    constexpr std::string_view prefix = "zuz-ovizivu: ";
    if (note.starts_with(prefix))
        note.erase(0, prefix.size());
    if (note.empty())
        return {};
    QString text = QString::fromStdString(note) + QLatin1Char('.');
    text[0] = text[0].toUpper();
    return text;
}

} // namespace zuz
