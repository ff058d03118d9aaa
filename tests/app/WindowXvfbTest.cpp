// The whole cleanup as a user does it, on a real X display (run under xvfb-run): real mouse
// clicks through the X server with xdotool, the application's default engine, health tools,
// process list, alert and Trash; the outcome is read back from the window's widgets.

#include "WindowTestSupport.h"

#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QWindow>
#include <filesystem>
#include <unistd.h>

namespace zuz::test {
namespace {

namespace fs = std::filesystem;

// Moves the real pointer over the middle of `rect` of `widget` and clicks.
bool clickWithXdotool(QWidget* widget, QRect rect = {}) {
    if (rect.isNull())
        rect = widget->rect();
    const QPoint point = widget->mapToGlobal(rect.center());
    const int status = QProcess::execute(QStringLiteral("xdotool"),
                                         {"mousemove", "--sync", QString::number(point.x()),
                                          QString::number(point.y()), "click", "1"});
    return status == 0;
}

TEST(WindowXvfbTest, ScanTickAndMoveToTrashWithRealClicks) {
    testApplication();
    if (QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "needs a real X display: run under xvfb-run with QT_QPA_PLATFORM=xcb";
    if (QStandardPaths::findExecutable("xdotool").isEmpty())
        GTEST_SKIP() << "needs xdotool";
    if (::geteuid() == 0)
        GTEST_SKIP() << "the cache engine refuses root; run as an ordinary user";

    TempHome home;
    const std::string folder =
        "Library/Caches/Adobe/After Effects/24.0/Disk Cache - Local.noindex/0a/";
    std::vector<std::string> files;
    for (int i = 0; i < 3; ++i)
        files.push_back(home.writeFile(folder + "frame" + std::to_string(i) + ".aecache", 65536));
    HomeOverride homeOverride(home.path());

    AppDelegate delegate; // the application's own defaults
    delegate.applicationDidFinishLaunching();
    QMainWindow* window = delegate.window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    auto* scan = window->findChild<QPushButton*>("scanButton");
    auto* clean = window->findChild<QPushButton*>("cleanButton");
    auto* table = window->findChild<QTableView*>("table");
    auto* status = window->findChild<ElidedLabel*>("statusLabel");
    auto* log = window->findChild<QPlainTextEdit*>("logView");
    ASSERT_TRUE(scan && clean && table && status && log);
    EXPECT_EQ(status->text(), "Ready. Click Scan to check safe cleanup items.");

    ASSERT_TRUE(clickWithXdotool(scan));
    ASSERT_TRUE(waitFor([&] { return log->toPlainText() == "Scan complete."; }, 30000))
        << log->toPlainText().toStdString();
    ASSERT_EQ(table->model()->rowCount(), 3);
    EXPECT_EQ(table->model()->index(0, 0).data(Qt::AccessibleTextRole).toString(),
              "Select After Effects Disk Cache");

    ASSERT_TRUE(
        clickWithXdotool(table->viewport(), table->visualRect(table->model()->index(0, 0))));
    ASSERT_TRUE(waitFor([&] { return clean->isEnabled(); }, 5000));

    // The alert is answered with a click on its "Move to Trash" button once it is up: looked
    // for while the alert's own event loop runs, however long the click that opens it takes.
    bool answered = false;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->windowHandle() || !box->windowHandle()->isExposed())
            return;
        watcher.stop();
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == "Move to Trash")
                answered = clickWithXdotool(button);
        }
    });
    watcher.start(20);
    ASSERT_TRUE(clickWithXdotool(clean));
    ASSERT_TRUE(waitFor([&] { return status->text().startsWith("Moved "); }, 30000))
        << status->text().toStdString();
    EXPECT_TRUE(answered);

    EXPECT_TRUE(status->text().startsWith("Moved 3 file(s) to Trash ("))
        << status->text().toStdString();
    EXPECT_TRUE(status->text().endsWith(" on disk). Skipped 0."));
    const QStringList lines = log->toPlainText().split('\n');
    EXPECT_EQ(lines.first(), "Scan complete.");
    EXPECT_EQ(lines.last(), status->text());
    EXPECT_EQ(table->model()->index(0, 0).data(Qt::CheckStateRole).value<Qt::CheckState>(),
              Qt::Unchecked);
    EXPECT_FALSE(clean->isEnabled());
    for (const std::string& file : files) {
        EXPECT_FALSE(fs::exists(file));
        EXPECT_TRUE(fs::exists(
            home.path(".local/share/Trash/files/" + fs::path(file).filename().string())));
    }
}

} // namespace
} // namespace zuz::test
