/*
 * Finds the Info.plist of an application bundle, pulls two text values out of it with a streaming
 * XML reader, and picks the version string to show. Control runs from mainBundle through
 * readBundle to readStrings, and a failure at each stage ends as an empty optional.
 * shortVersionString answers that emptiness with the version built into the program.
 */
#include "app/Bundle.h"

#include "app/AppInfo.h"
#include "platform/Module.h"

#include <QFile>
#include <QXmlStreamReader>

namespace zuz {
namespace {

// The top-level dictionary's text values for `keys`; other value types are skipped whole, so a
// key whose value is not a text stays absent.
bool readStrings(QXmlStreamReader& xml, BundleInfo& info) {
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("plist"))
        return false;
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("dict"))
        return false;
    QString key;
    // The loop ends at the dictionary's closing tag, so each turn has to consume its whole
    // element, by reading its text or by skipping it.
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("key")) {
            key = xml.readElementText();
            continue;
        }
        const bool isText = xml.name() == QLatin1String("string");
        if (isText && key == QLatin1String("CFBundleShortVersionString"))
            info.shortVersionString = xml.readElementText();
        else if (isText && key == QLatin1String("CFBundleIconFile"))
            info.iconFile = xml.readElementText();
        else
            xml.skipCurrentElement();
        // A key serves one value; clearing it keeps a further value without a key from being
        // stored under the old name.
        key.clear();
    }
    // Malformed XML also ends the loop, and only hasError tells that from the proper end of the
    // dictionary.
    return !xml.hasError();
}

} // namespace

std::optional<BundleInfo> readBundle(const QString& contentsDirectory) {
    QFile file(contentsDirectory + QStringLiteral("/Info.plist"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    BundleInfo info;
    info.resourceDirectory = contentsDirectory + QStringLiteral("/Resources");
    QXmlStreamReader xml(&file);
    if (!readStrings(xml, info))
        return std::nullopt;
    return info;
}

std::optional<BundleInfo> mainBundle() {
    const std::optional<std::string> contents = platform::applicationBundleContents();
    if (!contents)
        return std::nullopt;
    return readBundle(QString::fromStdString(*contents));
}

QString shortVersionString() {
    if (const std::optional<BundleInfo> bundle = mainBundle()) {
        if (bundle->shortVersionString)
            return *bundle->shortVersionString;
    }
    return QString::fromUtf8(appinfo::shortVersionString.data(),
                             qsizetype(appinfo::shortVersionString.size()));
}

} // namespace zuz
