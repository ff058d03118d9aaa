#include "app/Bundle.h"

#include "support/TempHome.h"

#include <QDir>
#include <QString>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace zuz {
namespace {

// A bundle's Contents directory holding `plist` as its Info.plist.
class BundleFixture : public ::testing::Test {
protected:
    QString contents(const std::string& plist) {
        std::filesystem::create_directories(dir.path("Zuz.app/Contents"));
        std::ofstream(dir.path("Zuz.app/Contents/Info.plist")) << plist;
        return QString::fromStdString(dir.path("Zuz.app/Contents"));
    }
    test::TempDir dir;
};

std::string plist(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n" +
           body + "\n</plist>\n";
}

// The program's own information dictionary, as the build makes it for the bundle.
TEST(BuiltBundle, InfoDictionaryNamesTheProductVersionAndIcon) {
    const QString built = QStringLiteral(ZUZ_INFO_PLIST);
    test::TempDir dir;
    std::filesystem::create_directories(dir.path("Contents"));
    std::filesystem::copy_file(built.toStdString(), dir.path("Contents/Info.plist"));
    const std::optional<BundleInfo> bundle =
        readBundle(QString::fromStdString(dir.path("Contents")));
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->shortVersionString, QStringLiteral(ZUZ_PROJECT_VERSION));
    EXPECT_EQ(bundle->iconFile, QStringLiteral("AppIcon.icns"));
    EXPECT_EQ(bundle->resourceDirectory, QString::fromStdString(dir.path("Contents/Resources")));
}

TEST(BuiltBundle, NoBundleOffTheMacKeepsTheBuiltVersion) {
    EXPECT_FALSE(mainBundle());
    EXPECT_EQ(shortVersionString(), QStringLiteral(ZUZ_PROJECT_VERSION));
}

struct DictionaryCase {
    const char* label;
    std::string body;
    std::optional<QString> version;
    std::optional<QString> icon;
};

TEST_F(BundleFixture, OnlyTextValuesOfTheTopDictionaryCount) {
    const DictionaryCase cases[] = {
        {"both texts",
         "<dict><key>CFBundleShortVersionString</key><string>2.3</string>"
         "<key>CFBundleIconFile</key><string>Icon</string></dict>",
         QStringLiteral("2.3"), QStringLiteral("Icon")},
        {"other keys and types around them",
         "<dict><key>LSUIElement</key><true/><key>CFBundleIconFile</key><string>A.icns</string>"
         "<key>Nested</key><dict><key>CFBundleShortVersionString</key><string>9</string></dict>"
         "<key>List</key><array><string>CFBundleShortVersionString</string></array></dict>",
         std::nullopt, QStringLiteral("A.icns")},
        {"a number is not a text",
         "<dict><key>CFBundleShortVersionString</key><integer>2</integer></dict>", std::nullopt,
         std::nullopt},
        {"empty texts are texts", "<dict><key>CFBundleIconFile</key><string></string></dict>",
         std::nullopt, QString()},
        {"entities are decoded",
         "<dict><key>CFBundleIconFile</key><string>A &amp; B</string></dict>", std::nullopt,
         QStringLiteral("A & B")},
    };
    for (const DictionaryCase& c : cases) {
        const std::optional<BundleInfo> bundle = readBundle(contents(plist(c.body)));
        ASSERT_TRUE(bundle) << c.label;
        EXPECT_EQ(bundle->shortVersionString, c.version) << c.label;
        EXPECT_EQ(bundle->iconFile, c.icon) << c.label;
    }
}

TEST_F(BundleFixture, UnreadableDictionariesGiveNoBundle) {
    const std::pair<const char*, std::string> cases[] = {
        {"an array at the top", plist("<array><string>1.0</string></array>")},
        {"not XML", "bplist00\x01\x02"},
        {"cut short", plist("<dict><key>CFBundleIconFile</key><string>A")},
        {"empty", ""},
    };
    for (const auto& [label, text] : cases)
        EXPECT_FALSE(readBundle(contents(text))) << label;
    EXPECT_FALSE(readBundle(QString::fromStdString(dir.path("absent/Contents"))));
}

} // namespace
} // namespace zuz
