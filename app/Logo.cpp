/*
 * Loads the logo pixmap from a resource directory, trying fixed names before the bundle's icon
 * file, and registers the compiled-in resources once.
 */
#include "app/Logo.h"

#include <QFileInfo>
#include <QImageReader>

// Q_INIT_RESOURCE declares an external function, so it has to be used outside a namespace.
static void initResourcesOnce() {
    Q_INIT_RESOURCE(window);
}

namespace zuz {

namespace {

QPixmap readImage(const QString& path) {
    if (!QFileInfo(path).isFile())
        return {};
    QImageReader reader(path);
    const QImage image = reader.read();
    return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
}

} // namespace

void initWindowResources() {
    // The initialiser of a static local runs once, so repeated calls cost nothing.
    static const bool done = (initResourcesOnce(), true);
    (void)done;
}

QPixmap findLogo(const QString& directory, const std::optional<QString>& iconFile) {
    for (const char* extension : {"png", "jpg", "jpeg", "icns"}) {
        QPixmap logo = readImage(directory + "/quorvalent-logo." + extension);
        if (!logo.isNull())
            return logo;
    }
    if (!iconFile)
        return {};
    // Only the last extension is the file's type, the way a path extension is split.
    const QString& file = *iconFile;
    const qsizetype slash = file.lastIndexOf('/');
    const qsizetype dot = file.lastIndexOf('.');
    QString name = file;
    QString extension = QStringLiteral("icns");
    // "a.b.icns" splits into "a.b" and "icns". A leading dot, as in ".icns", or a trailing one
    // does not count, and the whole name then gets ".icns" appended.
    if (dot > slash + 1 && dot + 1 < file.size()) {
        name = file.left(dot);
        extension = file.mid(dot + 1);
    }
    return readImage(directory + "/" + name + "." + extension);
}

} // namespace zuz
