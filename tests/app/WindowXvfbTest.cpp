// The whole cleanup as a user does it, on a real X display (run under xvfb-run): real mouse
// clicks and keys through the X server with xdotool, the application's default engine, health
// tools, process list, alert and Trash; the outcome is read back from the window's widgets and,
// as a screen reader reads it, over the AT-SPI bus. The window's fit to small and scaled
// screens is checked against the X server's own geometry.

#include "WindowTestSupport.h"
#include "app/Keyboard.h"
#include "app/Listing.h"
#include "app/ShowFilesDialog.h"
#include "health/CacheTotal.h"
#include "platform/ByteCount.h"
#include "support/CacheRoots.h"
#include "support/FileSnapshot.h"
#include "support/TrashContents.h"

#include <QAccessible>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <sys/stat.h>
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

// Starts the session's accessibility bus, as a desktop session does at login: Qt's bridge waits
// for it to appear before it joins. True once it is there.
bool startAccessibilityBus() {
    return QProcess::execute(QStringLiteral("dbus-send"),
                             {"--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                              "org.a11y.Bus.GetAddress"}) == 0;
}

// Starts the accessibility bus and waits for Qt's bridge, which joins it in the background.
bool bridgeOnTheBus() {
    return startAccessibilityBus() && waitFor([] { return QAccessible::isActive(); }, 30000);
}

// Presses `keys` (xdotool's names: "Tab", "shift+Tab", "Return", "space", "Delete") on the real
// keyboard of the X server, into the focused window.
bool keyWithXdotool(const QString& keys) {
    return QProcess::execute(QStringLiteral("xdotool"), {"key", "--clearmodifiers", keys}) == 0;
}

// Presses `keys` and waits until the focus is on `expected`.
bool keyTo(const QString& keys, const QWidget* expected) {
    if (!keyWithXdotool(keys))
        return false;
    return waitFor([&] { return QApplication::focusWidget() == expected; }, 10000);
}

// The window's frame as the X server has it, in device pixels, and the screen's size.
std::optional<QRect> xGeometry(const QString& window) {
    QProcess info;
    info.start(QStringLiteral("xwininfo"),
               window == "root" ? QStringList{"-root"} : QStringList{"-id", window});
    if (!info.waitForFinished(10000) || info.exitCode() != 0)
        return std::nullopt;
    const QString text = QString::fromLocal8Bit(info.readAllStandardOutput());
    auto field = [&](const char* name) {
        const QRegularExpression pattern(QString("%1:\\s*(-?\\d+)").arg(name));
        return pattern.match(text).captured(1).toInt();
    };
    return QRect(field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"),
                 field("Height"));
}

// The window on the screen it is given (run at 1366 x 768 and at QT_SCALE_FACTOR=1.5 on
// 1920 x 1080, besides the default screen): frame and minimum inside the screen's available
// area, the column scrolling in the window when it needs more than the screen has.
TEST(WindowXvfbTest, TheWindowFitsItsScreen) {
    testApplication();
    if (QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "needs a real X display: run under xvfb-run with QT_QPA_PLATFORM=xcb";
    if (QStandardPaths::findExecutable("xwininfo").isEmpty())
        GTEST_SKIP() << "needs xwininfo";

    TempHome home;
    HomeOverride homeOverride(home.path());
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    QMainWindow* window = delegate.window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QScreen* screen = window->screen();
    ASSERT_NE(screen, nullptr);
    const QRect available = screen->availableGeometry();
    std::printf("screen %dx%d (scale %.2f), window %dx%d, minimum %dx%d\n", available.width(),
                available.height(), window->devicePixelRatioF(), window->width(), window->height(),
                window->minimumWidth(), window->minimumHeight());

    EXPECT_TRUE(available.contains(window->frameGeometry()))
        << window->frameGeometry().x() << "," << window->frameGeometry().y() << " "
        << window->frameGeometry().width() << "x" << window->frameGeometry().height();
    EXPECT_LE(window->minimumWidth(), available.width());
    EXPECT_LE(window->minimumHeight(), available.height());
    // The X server's own view, in device pixels.
    const auto root = xGeometry("root");
    const auto frame = xGeometry(QString::number(window->winId()));
    ASSERT_TRUE(root && frame);
    EXPECT_TRUE(root->contains(*frame))
        << frame->x() << "," << frame->y() << " " << frame->width() << "x" << frame->height();

    // 840 x 740 below the menu bar wherever it fits.
    const int menu = window->menuBar()->height();
    QWidget* content = window->findChild<QWidget*>("content");
    auto* area = window->findChild<QScrollArea*>("contentScrollArea");
    ASSERT_TRUE(content && area);
    const QSize column = content->minimumSize();
    if (available.width() >= 840 && available.height() >= 740 + menu) {
        EXPECT_GE(window->minimumWidth(), 840);
        EXPECT_GE(window->minimumHeight(), std::min(740 + menu, available.height()));
    }
    // At the smallest size, a column taller than the room scrolls instead of overlapping.
    window->resize(window->minimumSize());
    ASSERT_TRUE(waitFor([&] { return window->size() == window->minimumSize(); }));
    ASSERT_TRUE(waitFor([&] { return content->height() >= column.height(); }));
    if (area->viewport()->height() < column.height())
        EXPECT_GT(area->verticalScrollBar()->maximum(), 0);
    else
        EXPECT_EQ(area->verticalScrollBar()->maximum(), 0);
    EXPECT_TRUE(available.contains(window->frameGeometry()));
}

// Where AT-SPI says the window is. Qt's bridge (atspiadaptor.cpp, Qt 6.4 and the newer qtbase
// read for this) hands on each accessible's rect() in Qt's logical pixels: under a scale factor
// the extents are the logical ones, not the screen's. This records that fault of Qt's on purpose
// (the README says so); once Qt scales them, the device-pixel case here holds instead.
TEST(WindowXvfbTest, AtSpiExtentsOfTheWindow) {
    testApplication();
    if (QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "needs a real X display: run under xvfb-run with QT_QPA_PLATFORM=xcb";
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS") ||
        QProcess::execute("/usr/bin/python3", {"-c", "import dbus"}) != 0 ||
        QStandardPaths::findExecutable("xwininfo").isEmpty())
        GTEST_SKIP()
            << "needs a session bus (dbus-run-session), Debian's python3-dbus and xwininfo";
    TempHome home;
    HomeOverride homeOverride(home.path());
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    QMainWindow* window = delegate.window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ASSERT_TRUE(bridgeOnTheBus()) << "Qt's AT-SPI bridge is not on the bus";

    QProcess reader;
    reader.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    reader.start("/usr/bin/python3", {ZUZ_ATSPI_STATUS, "extents"});
    ASSERT_TRUE(waitFor([&] { return reader.state() == QProcess::NotRunning; }, 60000));
    const QStringList numbers =
        QString::fromUtf8(reader.readAllStandardOutput()).trimmed().split(' ');
    ASSERT_EQ(numbers.size(), 4) << numbers.join(' ').toStdString();
    const QRect extents(numbers[0].toInt(), numbers[1].toInt(), numbers[2].toInt(),
                        numbers[3].toInt());
    const auto device = xGeometry(QString::number(window->winId()));
    ASSERT_TRUE(device);
    const QRect logical = window->geometry();
    std::printf("AT-SPI extents %d,%d %dx%d; logical %d,%d %dx%d; X server %d,%d %dx%d\n",
                extents.x(), extents.y(), extents.width(), extents.height(), logical.x(),
                logical.y(), logical.width(), logical.height(), device->x(), device->y(),
                device->width(), device->height());
    EXPECT_EQ(extents.size(), logical.size());
    if (window->devicePixelRatioF() == 1.0)
        EXPECT_EQ(extents, *device);
    else
        EXPECT_NE(extents.size(), device->size()) << "Qt now scales the extents: see the README";
}

// The whole job without a mouse: Tab to Scan and Return; Tab to the cache table and Space on
// two caches; the key of Move to Trash..., then Return on the alert's "Move to Trash". The
// status line's count is read over the AT-SPI bus while the files move, as a screen reader
// reads it.
TEST(WindowXvfbTest, TheWholeCleanupWithTheKeyboardAlone) {
    testApplication();
    if (QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "needs a real X display: run under xvfb-run with QT_QPA_PLATFORM=xcb";
    if (QStandardPaths::findExecutable("xdotool").isEmpty())
        GTEST_SKIP() << "needs xdotool";
    if (::geteuid() == 0)
        GTEST_SKIP() << "the cache engine refuses root; run as an ordinary user";
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS") ||
        QProcess::execute("/usr/bin/python3", {"-c", "import dbus"}) != 0)
        GTEST_SKIP() << "needs a session bus (dbus-run-session) and Debian's python3-dbus";

    // Enough files that the count shows while they move.
    constexpr int perCache = 2500;
    TempHome home;
    const std::string aeFolder =
        test::cacheRoot(CacheTarget::afterEffects) + "24.0/Disk Cache - Local.noindex/0a/";
    const std::string clangFolder = test::cacheRoot(CacheTarget::xcode) + "ABC/";
    std::vector<std::string> aeFiles, clangFiles;
    for (int i = 0; i < perCache; ++i) {
        aeFiles.push_back(home.writeFile(aeFolder + "f" + std::to_string(i) + ".aecache", 16));
        clangFiles.push_back(home.writeFile(clangFolder + "m" + std::to_string(i) + ".pcm", 16));
    }
    HomeOverride homeOverride(home.path());

    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    QMainWindow* window = delegate.window();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    auto* refresh = window->findChild<QPushButton*>("refreshHealthButton");
    auto* scan = window->findChild<QPushButton*>("scanButton");
    auto* table = window->findChild<QTableView*>("table");
    auto* status = window->findChild<ElidedLabel*>("statusLabel");
    auto* log = window->findChild<QPlainTextEdit*>("logView");
    ASSERT_TRUE(refresh && scan && table && status && log);
    ASSERT_TRUE(bridgeOnTheBus()) << "Qt's AT-SPI bridge is not on the bus";
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == scan; }));

    // Tab to Scan (from the button before it), Return.
    ASSERT_TRUE(keyTo("shift+Tab", refresh));
    ASSERT_TRUE(keyTo("Tab", scan));
    ASSERT_TRUE(keyWithXdotool("Return"));
    ASSERT_TRUE(waitFor([&] { return log->toPlainText() == "Scan complete."; }, 60000))
        << log->toPlainText().toStdString();
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == scan; }));

    // Tab to the cache table: Copy Report, About, the health table, then the cache table
    // (Move to Trash... is greyed out and skipped).
    for (const char* name : {"copyReportButton", "aboutButton", "healthTable", "table"})
        ASSERT_TRUE(keyTo("Tab", window->findChild<QWidget*>(name))) << name;
    const auto ticked = [&](int row) {
        return table->model()->index(row, 0).data(Qt::CheckStateRole).value<Qt::CheckState>() ==
               Qt::Checked;
    };
    ASSERT_EQ(table->currentIndex().row(), 0);
    ASSERT_TRUE(keyWithXdotool("space"));
    ASSERT_TRUE(waitFor([&] { return ticked(0); }));
    ASSERT_TRUE(keyWithXdotool("Down"));
    ASSERT_TRUE(waitFor([&] { return table->currentIndex().row() == 1; }));
    ASSERT_TRUE(keyWithXdotool("space"));
    ASSERT_TRUE(waitFor([&] { return ticked(1); }));

    // A screen reader on the bus, watching the status line.
    QProcess reader;
    reader.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    reader.start("/usr/bin/python3", {ZUZ_ATSPI_STATUS});
    ASSERT_TRUE(waitFor(
        [&] { return reader.canReadLine() || reader.state() == QProcess::NotRunning; }, 60000));
    ASSERT_EQ(reader.readLine().trimmed(), "ready");

    // The alert, answered from the keyboard inside its own event loop: Tab from Cancel to
    // "Move to Trash", then Return.
    int step = 0;
    QTimer answer;
    answer.setInterval(20);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        auto* focused = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
        if (!box || !focused || !box->isActiveWindow())
            return;
        if (step == 0 && focused->text() == "Cancel") {
            step = keyWithXdotool("Tab") ? 1 : -1;
        } else if (step == 1 && focused->text() == "Move to Trash") {
            step = keyWithXdotool("Return") ? 2 : -1;
            answer.stop();
        }
    });
    answer.start();
    // The profile's key: Delete, or Cmd+Delete (Ctrl+Backspace off the Mac).
    const QKeySequence key = windowShortcuts().moveToTrash;
    const QString pressed = key == QKeySequence(Qt::Key_Delete) ? "Delete" : "ctrl+BackSpace";
    ASSERT_TRUE(key == QKeySequence(Qt::Key_Delete) ||
                key == QKeySequence(Qt::CTRL | Qt::Key_Backspace));
    ASSERT_TRUE(keyWithXdotool(pressed));
    ASSERT_TRUE(waitFor([&] { return status->text().startsWith("Moved "); }, 120000))
        << status->text().toStdString();
    EXPECT_EQ(step, 2);
    ASSERT_TRUE(waitFor([&] { return reader.state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(reader.exitCode(), 0);
    const QStringList heard =
        QString::fromUtf8(reader.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);

    // What the reader heard: the count, in grouped digits, then the outcome.
    const QRegularExpression counting(
        "^Moving (\\d{1,3}(,\\d{3})*) of 5,000 files to Trash\\.\\.\\.$");
    QStringList counts;
    for (const QString& line : heard) {
        if (counting.match(line).hasMatch())
            counts << line;
    }
    EXPECT_FALSE(counts.isEmpty()) << heard.join(" | ").toStdString();
    EXPECT_EQ(heard.last(), status->text());
    std::printf("heard over AT-SPI: %s\n", qPrintable(heard.join(" | ")));

    // The Trash: every file of both caches, unless the process list showed a program of that
    // cache running (other tests of the suite start such programs), which the log then says.
    // Nothing is lost either way: each file is in the Trash or where it was.
    const QString text = log->toPlainText();
    int moved = 0;
    for (const auto* files : {&aeFiles, &clangFiles}) {
        int left = 0;
        for (const std::string& file : *files) {
            const bool trashed = fs::exists(
                home.path(".local/share/Trash/files/" + fs::path(file).filename().string()));
            ASSERT_NE(fs::exists(file), trashed) << file;
            trashed ? ++moved : ++left;
        }
        if (left > 0) {
            EXPECT_TRUE(text.contains("skipped remaining files")) << text.toStdString();
        }
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(home.path(".local/share/Trash/info")),
                            fs::directory_iterator{}),
              moved);
    EXPECT_TRUE(text.contains(QRegularExpression("\\nAfter Effects Disk Cache: moved [0-9,]+ "
                                                 "file\\(s\\) to Trash\\. Skipped [0-9,]+\\.\\n")))
        << text.toStdString();
    // Back where the cleanup was started from (the window's own focus: without a window
    // manager, nothing gives the window the X focus back after the alert).
    EXPECT_EQ(window->focusWidget(), table);
}

// The reader's lines (atspi_status.py with `arguments`) once it has ended; nothing when it failed.
std::optional<QStringList> readOverAtSpi(const QStringList& arguments) {
    QProcess reader;
    reader.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    reader.start("/usr/bin/python3", QStringList{ZUZ_ATSPI_STATUS} + arguments);
    if (!waitFor([&] { return reader.state() == QProcess::NotRunning; }, 60000) ||
        reader.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(reader.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

// "12,288" as 12288; nothing when it is not grouped digits.
std::optional<uint64_t> groupedNumber(QString text) {
    if (!QRegularExpression("^\\d{1,3}(,\\d{3})*$").match(text).hasMatch())
        return std::nullopt;
    return text.remove(',').toULongLong();
}

// pip's files as the user sees them: a real click on the pip row, then on "Show Files…". The
// dialog's rows are read from its table; its footer from the label and, as a screen reader reads
// it, over the AT-SPI bus. Escape on the real keyboard closes it.
TEST(WindowXvfbTest, ShowFilesListsExactlyThePipCandidates) {
    testApplication();
    if (QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "needs a real X display: run under xvfb-run with QT_QPA_PLATFORM=xcb";
    if (QStandardPaths::findExecutable("xdotool").isEmpty())
        GTEST_SKIP() << "needs xdotool";
    if (::geteuid() == 0)
        GTEST_SKIP() << "the cache engine refuses root; run as an ordinary user";
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS") ||
        QProcess::execute("/usr/bin/python3", {"-c", "import dbus"}) != 0)
        GTEST_SKIP() << "needs a session bus (dbus-run-session) and Debian's python3-dbus";

    TempHome home;
    const std::string folder = cacheRoot(CacheTarget::pip) + "ab/cd/ef/" + wheelLeaf + "/";
    std::vector<std::string> candidates;
    for (const char* name : {"a.whl", "b b.whl", "c%.whl", "z.whl"})
        candidates.push_back(home.writeFile(folder + name, 3000 + 9000 * candidates.size()));
    // None of these: too young, hidden, not a wheel, another cache's.
    home.writeFile(folder + "young.whl", 4096, 1);
    home.writeFile(folder + ".hidden.whl");
    home.writeFile(folder + "notes.txt");
    home.writeFile(cacheRoot(CacheTarget::xcode) + "ABC/M.pcm");
    HomeOverride homeOverride(home.path());

    // The rows the dialog must show, from the files themselves: path below the root, size, time.
    const std::string root = home.path(cacheRoot(CacheTarget::pip));
    QStringList paths, sizes, times;
    uint64_t bytes = 0;
    for (const std::string& file : candidates) {
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        bytes += uint64_t(st.st_blocks) * 512;
        paths << QString::fromStdString(file.substr(root.size()));
        sizes << QString::fromStdString(platform::formatByteCount(uint64_t(st.st_blocks) * 512));
        times << QString::fromStdString(localIsoTime(st.st_mtim.tv_sec));
    }

    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    QMainWindow* window = delegate.window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    auto* scan = window->findChild<QPushButton*>("scanButton");
    auto* table = window->findChild<QTableView*>("table");
    auto* showFiles = window->findChild<QPushButton*>("showFilesButton");
    auto* log = window->findChild<QPlainTextEdit*>("logView");
    ASSERT_TRUE(scan && table && showFiles && log);
    ASSERT_TRUE(bridgeOnTheBus()) << "Qt's AT-SPI bridge is not on the bus";

    ASSERT_TRUE(clickWithXdotool(scan));
    ASSERT_TRUE(waitFor([&] { return log->toPlainText() == "Scan complete."; }, 30000))
        << log->toPlainText().toStdString();
    const int pipRow = 2;
    const QModelIndex pipName = table->model()->index(pipRow, CacheTableModel::name);
    ASSERT_EQ(pipName.data().toString(), "pip Wheel Cache");
    const QString rowSize = table->model()->index(pipRow, CacheTableModel::size).data().toString();
    EXPECT_EQ(rowSize, QString::fromStdString(cacheSizeText(bytes, false)));

    EXPECT_FALSE(showFiles->isEnabled()) << "no row selected yet";
    table->scrollTo(pipName);
    ASSERT_TRUE(clickWithXdotool(table->viewport(), table->visualRect(pipName)));
    ASSERT_TRUE(waitFor([&] { return showFiles->isEnabled(); }, 10000));
    // Selecting the row does not tick it.
    EXPECT_EQ(table->model()->index(pipRow, 0).data(Qt::CheckStateRole).value<Qt::CheckState>(),
              Qt::Unchecked);
    ASSERT_TRUE(clickWithXdotool(showFiles));
    QPointer<ShowFilesDialog> dialog;
    ASSERT_TRUE(waitFor(
        [&] {
            dialog = window->findChild<ShowFilesDialog*>();
            return dialog && dialog->isVisible() && dialog->windowHandle() &&
                   dialog->windowHandle()->isExposed();
        },
        10000));

    // Every candidate once, nothing else, sorted by path.
    const QAbstractItemModel* rows = dialog->table()->model();
    QStringList shownPaths, shownSizes, shownTimes;
    for (int row = 0; row < rows->rowCount(); ++row) {
        shownPaths << rows->index(row, CandidateTableModel::path).data().toString();
        shownSizes << rows->index(row, CandidateTableModel::size).data().toString();
        shownTimes << rows->index(row, CandidateTableModel::modified).data().toString();
    }
    EXPECT_EQ(shownPaths, paths);
    EXPECT_EQ(shownSizes, sizes);
    EXPECT_EQ(shownTimes, times);
    const QString footer = dialog->footer()->text();
    EXPECT_EQ(footer, showFilesFooter(4, bytes, false, 4, bytes));
    EXPECT_TRUE(footer.endsWith(": " + rowSize)) << footer.toStdString();

    // The footer as a screen reader reads it: the count and the bytes of the row.
    const auto labels = readOverAtSpi({"labels"});
    ASSERT_TRUE(labels) << "the reader found no dialog on the bus";
    EXPECT_TRUE(labels->contains(footer)) << labels->join(" | ").toStdString();
    const QRegularExpressionMatch heard =
        QRegularExpression("^([\\d,]+) files, ([\\d,]+) bytes: (.*)$").match(labels->value(0));
    ASSERT_TRUE(heard.hasMatch()) << labels->join(" | ").toStdString();
    EXPECT_EQ(groupedNumber(heard.captured(1)), 4u);
    EXPECT_EQ(groupedNumber(heard.captured(2)), bytes);
    EXPECT_EQ(heard.captured(3), rowSize);
    std::printf("footer over AT-SPI: %s\n", qPrintable(labels->join(" | ")));

    // Escape closes it; the main window's table keeps its selection.
    ASSERT_TRUE(waitFor([&] { return dialog->isActiveWindow(); }, 10000));
    ASSERT_TRUE(keyWithXdotool("Escape"));
    ASSERT_TRUE(waitFor([&] { return !dialog || !dialog->isVisible(); }, 10000));
    EXPECT_TRUE(showFiles->isEnabled());
}

// Put Back after a cleanup, as the user does it: real clicks tick pip and After Effects, the
// real Delete key moves them and Return answers the alert; a real click on Put Back... and Tab,
// Return on its confirmation. The status line is read over the AT-SPI bus. Every file is then
// back, byte for byte, with its mode and times, and the real trash-list lists none of them.
TEST(WindowXvfbTest, PutBackRestoresEveryFileWithRealKeysAndClicks) {
    testApplication();
    if (QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "needs a real X display: run under xvfb-run with QT_QPA_PLATFORM=xcb";
    if (QStandardPaths::findExecutable("xdotool").isEmpty())
        GTEST_SKIP() << "needs xdotool";
    if (::geteuid() == 0)
        GTEST_SKIP() << "the cache engine refuses root; run as an ordinary user";
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS") ||
        QProcess::execute("/usr/bin/python3", {"-c", "import dbus"}) != 0)
        GTEST_SKIP() << "needs a session bus (dbus-run-session) and Debian's python3-dbus";

    TempHome home;
    const std::string aeFolder =
        cacheRoot(CacheTarget::afterEffects) + "24.0/Disk Cache - Local.noindex/a1/";
    const std::string pipFolder = cacheRoot(CacheTarget::pip) + "ab/cd/ef/" + wheelLeaf + "/";
    std::vector<FileSnapshot> ae, pip;
    const mode_t modes[] = {0600, 0640, 0604};
    for (int i = 0; i < 3; ++i) {
        for (auto [files, path] : {std::pair{&ae, aeFolder + "f" + std::to_string(i) + ".aecache"},
                                   std::pair{&pip, pipFolder + "w" + std::to_string(i) + ".whl"}}) {
            const std::string file = home.writeFile(path, 3000 + size_t(i) * 517);
            ASSERT_EQ(::chmod(file.c_str(), modes[i]), 0);
            files->push_back(snapshot(file));
        }
    }
    HomeOverride homeOverride(home.path());

    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    QMainWindow* window = delegate.window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    auto* scan = window->findChild<QPushButton*>("scanButton");
    auto* table = window->findChild<QTableView*>("table");
    auto* status = window->findChild<ElidedLabel*>("statusLabel");
    auto* log = window->findChild<QPlainTextEdit*>("logView");
    auto* putBack = window->findChild<QPushButton*>("putBackButton");
    ASSERT_TRUE(scan && table && status && log && putBack);
    ASSERT_TRUE(bridgeOnTheBus()) << "Qt's AT-SPI bridge is not on the bus";
    EXPECT_FALSE(putBack->isEnabled()) << "no cleanup yet";

    ASSERT_TRUE(clickWithXdotool(scan));
    ASSERT_TRUE(waitFor([&] { return log->toPlainText() == "Scan complete."; }, 30000))
        << log->toPlainText().toStdString();
    for (int row : {0, 2}) {
        const QModelIndex box = table->model()->index(row, CacheTableModel::selected);
        table->scrollTo(box);
        ASSERT_TRUE(clickWithXdotool(table->viewport(), table->visualRect(box)));
        ASSERT_TRUE(waitFor(
            [&] { return box.data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked; },
            10000))
            << row;
    }

    // An alert answered from the keyboard inside its own event loop: Tab from Cancel to
    // `choice`, then Return. `text` is what it asked.
    struct Answer {
        int step = 0;
        QString text;
    };
    const auto answerWith = [](const QString& choice, Answer& answer) {
        auto timer = std::make_unique<QTimer>();
        QTimer* watcher = timer.get();
        QObject::connect(watcher, &QTimer::timeout, [watcher, choice, &answer] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            auto* focused = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
            if (!box || !focused || !box->isActiveWindow())
                return;
            if (answer.step == 0 && focused->text() == "Cancel") {
                answer.text = box->text();
                answer.step = keyWithXdotool("Tab") ? 1 : -1;
            } else if (answer.step == 1 && focused->text() == choice) {
                answer.step = keyWithXdotool("Return") ? 2 : -1;
                watcher->stop();
            }
        });
        watcher->start(20);
        return timer;
    };

    // Move to Trash: the profile's key, pressed in the table that holds the focus.
    Answer moving;
    {
        const auto watcher = answerWith("Move to Trash", moving);
        const QKeySequence key = windowShortcuts().moveToTrash;
        ASSERT_TRUE(key == QKeySequence(Qt::Key_Delete) ||
                    key == QKeySequence(Qt::CTRL | Qt::Key_Backspace));
        ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == table; }, 10000));
        ASSERT_TRUE(
            keyWithXdotool(key == QKeySequence(Qt::Key_Delete) ? "Delete" : "ctrl+BackSpace"));
        ASSERT_TRUE(waitFor([&] { return status->text().startsWith("Moved "); }, 60000))
            << status->text().toStdString();
    }
    EXPECT_EQ(moving.step, 2);

    // After Effects moves whole. pip moves unless a Python process of this user ran at its busy
    // check (the suite's other tests start them), which the log then says; nothing is lost.
    const std::string trash = home.path(".local/share/Trash");
    int moved = 0;
    for (const auto* files : {&ae, &pip}) {
        int left = 0;
        for (const FileSnapshot& file : *files) {
            const bool trashed = !fs::exists(file.path);
            trashed ? ++moved : ++left;
        }
        if (files == &ae) {
            ASSERT_EQ(left, 0) << log->toPlainText().toStdString();
        } else if (left > 0) {
            EXPECT_EQ(left, int(pip.size())) << "one busy check for so few files";
            EXPECT_TRUE(log->toPlainText().contains("pip Wheel Cache: skipped remaining files"))
                << log->toPlainText().toStdString();
        }
    }
    std::printf("moved %d of %zu files\n", moved, ae.size() + pip.size());
    const auto listedBefore = trashListPaths(home.path());
    ASSERT_TRUE(listedBefore) << "trash-list failed";
    EXPECT_EQ(int(listedBefore->size()), moved);

    // Put Back..., with the status line watched over the bus meanwhile.
    ASSERT_TRUE(waitFor([&] { return putBack->isEnabled(); }, 30000));
    QProcess reader;
    reader.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    reader.start("/usr/bin/python3", {ZUZ_ATSPI_STATUS, "until", "Put back "});
    ASSERT_TRUE(waitFor(
        [&] { return reader.canReadLine() || reader.state() == QProcess::NotRunning; }, 60000));
    ASSERT_EQ(reader.readLine().trimmed(), "ready");
    const QString outcome = QString("Put back %1 files.").arg(moved);
    Answer confirming;
    {
        const auto watcher = answerWith("Put Back", confirming);
        ASSERT_TRUE(clickWithXdotool(putBack));
        ASSERT_TRUE(waitFor([&] { return status->text().startsWith("Put back "); }, 60000))
            << status->text().toStdString();
    }
    EXPECT_EQ(confirming.step, 2);
    EXPECT_EQ(confirming.text, QString("Put back %1 files to their places?").arg(moved));
    EXPECT_EQ(status->text(), outcome);
    EXPECT_TRUE(log->toPlainText().endsWith("\n" + outcome)) << log->toPlainText().toStdString();
    ASSERT_TRUE(waitFor([&] { return reader.state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(reader.exitCode(), 0);
    const QStringList heard =
        QString::fromUtf8(reader.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(heard.isEmpty());
    EXPECT_EQ(heard.last(), outcome);
    std::printf("heard over AT-SPI: %s\n", qPrintable(heard.join(" | ")));

    // Each file where it was: the same inode, bytes, mode and times.
    for (const auto* files : {&ae, &pip}) {
        for (const FileSnapshot& file : *files)
            EXPECT_TRUE(isBackAsItWas(file));
    }
    EXPECT_TRUE(trashEntries(trash).empty());
    const auto listedAfter = trashListPaths(home.path());
    ASSERT_TRUE(listedAfter) << "trash-list failed";
    EXPECT_TRUE(listedAfter->empty());
    EXPECT_TRUE(waitFor([&] { return !putBack->isEnabled(); }, 30000)) << "nothing left";
}

// What a screen reader hears as the window changes: Qt's bridge turns these events into the
// bus's signals. Needs the bridge on, as under dbus-run-session.
TEST(WindowXvfbTest, StatusLineAndLogRaiseTheEventsAScreenReaderHears) {
    testApplication();
    if (QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "needs a real X display: run under xvfb-run with QT_QPA_PLATFORM=xcb";
    TempHome home;
    HomeOverride homeOverride(home.path());
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    QMainWindow* window = delegate.window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "Qt's AT-SPI bridge needs a session bus: run under dbus-run-session";
    ASSERT_TRUE(bridgeOnTheBus()) << "Qt's AT-SPI bridge is not on the bus";
    auto* status = window->findChild<ElidedLabel*>("statusLabel");
    auto* log = window->findChild<QPlainTextEdit*>("logView");
    ASSERT_TRUE(status && log);

    struct Heard {
        QObject* object;
        QAccessible::Event type;
        QString inserted;
    };
    static std::vector<Heard>* heard = nullptr;
    std::vector<Heard> events;
    heard = &events;
    const QAccessible::UpdateHandler previous =
        QAccessible::installUpdateHandler([](QAccessibleEvent* event) {
            QString inserted;
            if (event->type() == QAccessible::TextInserted)
                inserted = static_cast<QAccessibleTextInsertEvent*>(event)->textInserted();
            heard->push_back({event->object(), event->type(), inserted});
        });
    auto count = [&](QObject* object, QAccessible::Event type) {
        return std::count_if(events.begin(), events.end(),
                             [&](const Heard& e) { return e.object == object && e.type == type; });
    };

    // Each new text of the status line is announced once.
    status->setText("Moving 1 of 2 files to Trash...");
    status->setText("Moving 2 of 2 files to Trash...");
    EXPECT_EQ(count(status, QAccessible::NameChanged), 2);

    // Each new log line reaches the reader alone, never the whole text again.
    auto* copy = window->findChild<QPushButton*>("copyReportButton");
    ASSERT_NE(copy, nullptr);
    copy->click();
    copy->click();
    EXPECT_EQ(log->toPlainText(),
              "Health report copied to clipboard.\nHealth report copied to clipboard.");
    QObject* self = log;
    std::vector<QString> inserted;
    for (const Heard& e : events) {
        if (e.object == self && e.type == QAccessible::TextInserted)
            inserted.push_back(e.inserted.trimmed());
        EXPECT_FALSE(e.object == self &&
                     (e.type == QAccessible::TextUpdated || e.type == QAccessible::TextRemoved));
    }
    EXPECT_EQ(inserted, (std::vector<QString>{"Health report copied to clipboard.",
                                              "Health report copied to clipboard."}));
    QAccessible::installUpdateHandler(previous);
    heard = nullptr;
}

} // namespace
} // namespace zuz::test
