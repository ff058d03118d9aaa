// Put Back Last Cleanup in the window, offscreen, against the real Trash of a temporary home:
// after a cleanup the button and the menu item come on; the alert names the count and the
// caches; every file goes back byte for byte, with its mode and times; trash-list then lists
// none of them, and the action goes off again.

#include "WindowTestSupport.h"
#include "support/CacheRoots.h"
#include "support/FileSnapshot.h"
#include "support/TrashContents.h"

#include <QAction>
#include <QMessageBox>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace zuz::test {
namespace {

namespace fs = std::filesystem;

class PutBackWindowTest : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        if (::geteuid() == 0)
            GTEST_SKIP() << "the cache engine refuses root; run as an ordinary user";
        ::unsetenv("XDG_DATA_HOME");
        // After Effects alone: no program of this system makes its cache busy, whatever else
        // runs meanwhile (the tests of the real pip and clang do).
        const std::string folder =
            cacheRoot(CacheTarget::afterEffects) + "24.0/Disk Cache - Local.noindex/a1/";
        const mode_t modes[] = {0600, 0640, 0644, 0604};
        for (int i = 0; i < 4; ++i) {
            const std::string path =
                home.writeFile(folder + "f" + std::to_string(i) + ".aecache", 3000 + i * 517);
            ::chmod(path.c_str(), modes[i]);
            files.push_back(snapshot(path));
        }
        launch();
        button = probe->window()->findChild<QPushButton*>("putBackButton");
        action = probe->window()->findChild<QAction*>("putBackAction");
    }

    std::vector<FileSnapshot> files;
    QPushButton* button = nullptr;
    QAction* action = nullptr;
};

TEST_F(PutBackWindowTest, PutsBackEveryFileAsItWas) {
    ASSERT_NE(button, nullptr);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(button->parentWidget(), probe->logView());
    EXPECT_FALSE(button->isEnabled()) << "no cleanup yet";
    probe->scanButton()->click();
    ASSERT_TRUE(waitFor([&] { return !probe->isBusy(); }));
    clickCheckBox(0);
    probe->cleanButton()->click();
    ASSERT_TRUE(waitFor([&] { return !probe->isBusy(); }));
    for (const FileSnapshot& file : files)
        ASSERT_FALSE(fs::exists(file.path)) << file.path;
    ASSERT_TRUE(waitFor([&] { return button->isEnabled(); }));
    EXPECT_TRUE(action->isEnabled());

    QString shown, informative;
    QStringList buttons;
    const auto watcher = whenModalShows([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        shown = box->text();
        informative = box->informativeText();
        QAbstractButton* putBack = nullptr;
        for (QAbstractButton* choice : box->buttons()) {
            buttons << choice->text();
            if (choice->text() == "Put Back")
                putBack = choice;
        }
        if (putBack)
            putBack->click();
        else
            box->reject();
    });
    QStringList statuses;
    QObject::connect(probe->statusLabel(), &ElidedLabel::textChanged,
                     [&](const QString& text) { statuses << text; });
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(shown, "Put back 4 files to their places?");
    EXPECT_EQ(informative, "From After Effects Disk Cache. Files that are no longer in the Trash, "
                           "or whose names are taken again, stay as they are.");
    EXPECT_TRUE(buttons.contains("Cancel"));
    ASSERT_TRUE(waitFor([&] { return logText().endsWith("Put back 4 files."); }))
        << logText().toStdString();
    ASSERT_TRUE(waitFor([&] { return !probe->isBusy(); }));
    EXPECT_EQ(statuses.value(0), "Putting back 4 files...");
    EXPECT_EQ(probe->statusLabel()->text(), "Put back 4 files.");

    for (const FileSnapshot& file : files)
        EXPECT_TRUE(isBackAsItWas(file));
    EXPECT_TRUE(trashEntries(home.path(".local/share/Trash")).empty());
    if (const auto listed = trashListPaths(home.path())) {
        EXPECT_TRUE(listed->empty());
    }
    // Nothing is left to put back.
    EXPECT_TRUE(waitFor([&] { return !button->isEnabled(); }));
    EXPECT_FALSE(action->isEnabled());
}

TEST_F(PutBackWindowTest, CancelPutsNothingBack) {
    probe->scanButton()->click();
    ASSERT_TRUE(waitFor([&] { return !probe->isBusy(); }));
    clickCheckBox(0);
    probe->cleanButton()->click();
    ASSERT_TRUE(waitFor([&] { return !probe->isBusy() && action->isEnabled(); }));
    const QString before = logText();
    const auto watcher =
        whenModalShows([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); });
    action->trigger();
    EXPECT_EQ(logText(), before);
    EXPECT_FALSE(fs::exists(files[2].path));
    EXPECT_TRUE(action->isEnabled());
}

} // namespace
} // namespace zuz::test
