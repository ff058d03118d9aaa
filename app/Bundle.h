#pragma once

#include <QString>
#include <optional>

namespace zuz {

// What the window takes from the application bundle it runs from, which only a Mac program
// started from its .app has.
struct BundleInfo {
    // Contents/Resources, where the logo and the icon file lie.
    QString resourceDirectory;
    // The text values of CFBundleShortVersionString and CFBundleIconFile, when present.
    std::optional<QString> shortVersionString;
    std::optional<QString> iconFile;
};

// Reads the bundle whose Contents directory is `contentsDirectory`: nothing when its Info.plist
// cannot be read as an XML property list with a dictionary at the top.
std::optional<BundleInfo> readBundle(const QString& contentsDirectory);

// The bundle of the running program, or nothing when it runs from none.
std::optional<BundleInfo> mainBundle();

// The version shown to the user: the main bundle's, else the one the program was built with.
QString shortVersionString();

} // namespace zuz
