#pragma once

#include <QPixmap>
#include <QString>
#include <optional>

namespace zuz {

// The logo among the resources in `directory`: "quorvalent-logo" as png, jpg, jpeg or icns, in
// that order, skipping files that cannot be read; else the icon file `iconFile` (its own
// extension, or icns without one). A null pixmap when nothing can be read.
QPixmap findLogo(const QString& directory, const std::optional<QString>& iconFile);

// Makes the resources compiled into the window library available.
void initWindowResources();

} // namespace zuz
