// Scan, refresh, cleanup and report against a real temporary home: the real scanner, the real
// process list and the real Trash, with only the health tools faked.

#include "WindowTestSupport.h"
#include "app/Presentation.h"
#include "app/Words.h"
#include "engine/CleanupSession.h"
#include "platform/ByteCount.h"
#include "support/CacheRoots.h"
#include "support/HealthRowSupport.h"
#include "support/KilledRun.h"

#include <QAction>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimer>
#include <filesystem>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// posix_spawn takes the child's environment as an argument, so the test hands on its own through
// this variable.
extern char** environ;

namespace zuz::test {
namespace {

namespace fs = std::filesystem;

// These paths are relative to the temporary home and end in a slash, so a file name can be
// appended directly.
const std::string aeFolder =
    cacheRoot(CacheTarget::afterEffects) + "24.0/Disk Cache - Local.noindex/a1/";
const std::string xcodeFolder = cacheRoot(CacheTarget::xcode) + "ABC123/";
const std::string pipFolder = cacheRoot(CacheTarget::pip) + "ab/cd/ef/" + wheelLeaf + "/";

// The Xcode row's words differ between the profiles.
const QString xcodeName = QString::fromUtf8(CacheTarget(CacheTarget::xcode).name());
const QString xcodeDescription = QString::fromUtf8(CacheTarget(CacheTarget::xcode).description());
// The window steps once per row of the table, and once for the health checks.
const int stepCount = int(CacheTarget::allCases().size()) + 1;

QString bytes(uint64_t count) {
    return QString::fromStdString(platform::formatByteCount(count));
}

// Gives the space a file takes on disk, not its length: st_blocks counts units of 512 bytes, so 8
// blocks make 4096. A path that cannot be read counts as 0, so a file must be measured before it
// is moved away.
uint64_t allocated(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? uint64_t(status.st_blocks) * 512 : 0;
}

// A process whose name makes the Xcode cache busy, for as long as the object lives.
class FakeXcodeBuild {
public:
    // Starts /bin/sleep through a link called "xcodebuild", so the process list shows that name
    // while the process only sleeps. The link lies in `dir`, which must outlive this object.
    explicit FakeXcodeBuild(const TempDir& dir) {
        const std::string link = dir.path("xcodebuild");
        fs::create_symlink("/bin/sleep", link);
        // The argument array must end with a null pointer. The 60 seconds also bound the child's
        // life if the destructor never runs.
        std::vector<char*> argv = {const_cast<char*>(link.c_str()), const_cast<char*>("60"),
                                   nullptr};
        // posix_spawn returns an error number instead of setting errno, and pid_ may hold anything
        // after a failure, so it is put back to -1.
        if (posix_spawn(&pid_, link.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
    }
    // The check matters because kill with -1 would signal every process this user may signal.
    // Waiting after the kill reaps the child, so no zombie is left in the process list for later
    // tests.
    ~FakeXcodeBuild() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool running() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

class WorkflowTest : public WindowFixture {
protected:
    // Writes three, two and one old files for the three targets, then opens the window on that
    // home. For root the skip returns before launch(), and GoogleTest does not run the test body.
    void SetUp() override {
        WindowFixture::SetUp();
        if (::geteuid() == 0)
            GTEST_SKIP() << "the cache engine refuses root; run as an ordinary user";
        for (int i = 0; i < 3; ++i)
            aeFiles.push_back(home.writeFile(aeFolder + "f" + std::to_string(i) + ".aecache"));
        for (int i = 0; i < 2; ++i)
            xcodeFiles.push_back(home.writeFile(xcodeFolder + "M" + std::to_string(i) + ".pcm"));
        pipFiles.push_back(home.writeFile(pipFolder + "x.whl"));
        // Its path is deliberately not kept in aeFiles, so the expected sums and file counts leave
        // it out.
        home.writeFile(aeFolder + "young.aecache", 4096, 1); // too young to be a candidate
        launch();
    }

    // Adds up sizes on disk. Call it before a cleanup, since moved files would add 0.
    static uint64_t sum(const std::vector<std::string>& files) {
        uint64_t total = 0;
        for (const std::string& file : files)
            total += allocated(file);
        return total;
    }

    // The window is busy as soon as click() returns, so the wait cannot end before the scan has
    // begun. A failed assertion here leaves only this helper, not the test that called it.
    void scanAndWait() {
        probe->scanButton()->click();
        ASSERT_TRUE(waitFor([&] { return !probe->isBusy(); }));
    }

    // The paths as writeFile returned them, usable directly for stat and existence checks.
    std::vector<std::string> aeFiles, xcodeFiles, pipFiles;
};

TEST_F(WorkflowTest, ScanFillsTablesAndTilesAndReportsEachStep) {
    QStringList statuses;
    QObject::connect(probe->statusLabel(), &ElidedLabel::textChanged,
                     [&](const QString& text) { statuses << text; });
    QSignalSpy progress(probe->progress(), &QProgressBar::valueChanged);
    probe->appendLog("old line");

    gate->close();
    probe->scanButton()->click();
    EXPECT_TRUE(probe->isBusy());
    EXPECT_FALSE(probe->scanButton()->isEnabled());
    EXPECT_FALSE(probe->refreshHealthButton()->isEnabled());
    EXPECT_FALSE(probe->cleanButton()->isEnabled());
    EXPECT_TRUE(probe->copyReportButton()->isEnabled());
    EXPECT_TRUE(probe->aboutButton()->isEnabled());
    EXPECT_EQ(logText(), "");
    EXPECT_EQ(probe->progress()->maxValue(), stepCount);

    // A second press during the scan does nothing.
    delegate->scanCaches();
    QTest::mouseClick(probe->scanButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return statuses.endsWith("Refreshing health checks..."); }));

    // The report during the scan: the cache list was emptied when the scan began.
    const QString during = QString::fromStdString(probe->healthReportText());
    EXPECT_TRUE(during.endsWith("\n\nSafe Cleanup\n- No cleanup scan has run yet.\n"));
    EXPECT_TRUE(during.contains("\n\nDaily Health\n- No health checks have run yet.\n"));
    EXPECT_EQ(probe->table()->model()->rowCount(), 0);
    EXPECT_EQ(probe->overallValueLabel()->text(), "-"); // tiles keep their old values

    // Other writers on the disk can move the free space while the scan finishes, so the
    // summary shows the figure of the free-space tile, which the same reading filled.
    const auto freeBefore = CacheCleaner(home.path()).availableDiskSpace();
    gate->open();
    ASSERT_TRUE(waitFor([&] { return !probe->isBusy(); }));
    const auto freeAfter = CacheCleaner(home.path()).availableDiskSpace();
    ASSERT_TRUE(freeBefore.has_value() && freeAfter.has_value());
    const uint64_t ae = sum(aeFiles), xcode = sum(xcodeFiles), pip = sum(pipFiles);
    const auto summaryWith = [&](uint64_t free) {
        return "Found " + bytes(ae + xcode + pip) + "; selected " + bytes(0) +
               ". Free space: " + bytes(free) + ".";
    };
    // One step per row of the table, the three first rows first.
    QStringList steps{"Scanning cache files...", "Scanning After Effects Disk Cache...",
                      "Scanning " + xcodeName + "...", "Scanning pip Wheel Cache..."};
    for (CacheTarget target : CacheTarget::allCases().subspan(3))
        steps << "Scanning " + QString::fromUtf8(target.name().data(), target.name().size()) +
                     "...";
    steps << "Refreshing health checks...";
    ASSERT_EQ(statuses.size(), steps.size() + 1);
    EXPECT_EQ(statuses.mid(0, steps.size()), steps);
    EXPECT_EQ(statuses.last(), "Found " + bytes(ae + xcode + pip) + "; selected " + bytes(0) +
                                   ". Free space: " + probe->freeSpaceValueLabel()->text() + ".");
    EXPECT_TRUE(statuses.last() == summaryWith(*freeBefore) ||
                statuses.last() == summaryWith(*freeAfter) || (*freeBefore != *freeAfter))
        << statuses.last().toStdString();
    QList<int> values;
    for (const QList<QVariant>& arguments : progress)
        values << arguments.at(0).toInt();
    QList<int> expectedValues; // 1, 2, 3 ... in hundredths
    for (int step = 1; step <= stepCount; ++step)
        expectedValues << step * 100;
    EXPECT_EQ(values, expectedValues);
    EXPECT_EQ(logText(), "Scan complete.");

    QAbstractItemModel* model = probe->table()->model();
    ASSERT_EQ(model->rowCount(), 3);
    EXPECT_EQ(model->index(0, CacheTableModel::size).data().toString(), bytes(ae));
    EXPECT_EQ(model->index(1, CacheTableModel::size).data().toString(), bytes(xcode));
    EXPECT_EQ(model->index(2, CacheTableModel::size).data().toString(), bytes(pip));
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(tick(row), Qt::Unchecked);
        EXPECT_TRUE(model->index(row, 0).flags().testFlag(Qt::ItemIsEnabled));
    }
    EXPECT_EQ(probe->healthTable()->model()->rowCount(), 10);
    EXPECT_EQ(probe->recoverableValueLabel()->text(), bytes(ae + xcode + pip));
    EXPECT_EQ(probe->overallValueLabel()->text(),
              QString::fromStdString(overallTile(probe->healthChecks()).text));
    EXPECT_FALSE(probe->cleanButton()->isEnabled());
    EXPECT_TRUE(probe->scanButton()->isEnabled());

    // The report after the scan, byte for byte but for the date.
    QString expected = "Quorvalent Zuz Ovizivu Report\nDate: D\n\nDaily Health\n";
    QAbstractItemModel* health = probe->healthTable()->model();
    for (int row = 0; row < health->rowCount(); ++row) {
        expected += "- " + health->index(row, 0).data().toString() + ": " +
                    health->index(row, 1).data().toString() + " - " +
                    health->index(row, 2).data().toString() +
                    (row + 1 < health->rowCount() ? "\n" : "");
    }
    expected += "\n\nSafe Cleanup\n- After Effects Disk Cache: " + bytes(ae) + "\n- " + xcodeName +
                ": " + bytes(xcode) + "\n- pip Wheel Cache: " + bytes(pip) + "\n";
    EXPECT_EQ(QString::fromStdString(probe->healthReportText())
                  .replace(QRegularExpression("Date: [^\n]*"), "Date: D"),
              expected);
    EXPECT_TRUE(waitFor([&] { return probe->progress()->doubleValue() == 0; }, 3000));
}

TEST_F(WorkflowTest, RefreshKeepsTicksAndTheLog) {
    scanAndWait();
    clickCheckBox(2);
    ASSERT_EQ(tick(2), Qt::Checked);
    QStringList statuses;
    QObject::connect(probe->statusLabel(), &ElidedLabel::textChanged,
                     [&](const QString& text) { statuses << text; });
    probe->refreshHealthButton()->click();
    EXPECT_FALSE(probe->table()->model()->index(2, 0).flags().testFlag(Qt::ItemIsEnabled));
    EXPECT_EQ(probe->table()->model()->rowCount(), 3);
    ASSERT_TRUE(waitFor([&] { return !probe->isBusy(); }));
    EXPECT_EQ(statuses.first(), "Refreshing health checks...");
    EXPECT_TRUE(statuses.last().startsWith("Found "));
    EXPECT_EQ(logText(), "Scan complete.\nHealth checks refreshed.");
    EXPECT_EQ(tick(2), Qt::Checked);
    EXPECT_TRUE(probe->results()[2].selected);
    EXPECT_TRUE(probe->cleanButton()->isEnabled());
    EXPECT_EQ(probe->progress()->maxValue(), stepCount);
}

// Before any scan there is no cache size to give: the row and the status line say so.
TEST_F(WorkflowTest, RefreshBeforeAnyScanSaysNotScannedYet) {
    QStringList statuses;
    QObject::connect(probe->statusLabel(), &ElidedLabel::textChanged,
                     [&](const QString& text) { statuses << text; });
    probe->refreshHealthButton()->click();
    ASSERT_TRUE(waitFor([&] { return !probe->isBusy(); }));
    EXPECT_TRUE(statuses.last().startsWith("Not scanned yet.")) << statuses.last().toStdString();
    const HealthCheck row = rowFor(probe->healthChecks(), HealthRowId::safeCacheCleanup);
    EXPECT_EQ(row.status, HealthStatus::info);
    EXPECT_EQ(row.detail, "Not scanned yet.");
}

TEST_F(WorkflowTest, CleanupMovesTickedFilesToTheTrash) {
    TempDir bin;
    FakeXcodeBuild xcodeBuild(bin);
    ASSERT_TRUE(xcodeBuild.running());
    scanAndWait();
    const uint64_t moved = sum(aeFiles); // the scan-time sizes of what will move
    clickCheckBox(0);
    clickCheckBox(1);
    ASSERT_TRUE(probe->cleanButton()->isEnabled());
    QStringList statuses;
    QObject::connect(probe->statusLabel(), &ElidedLabel::textChanged,
                     [&](const QString& text) { statuses << text; });

    QTest::mouseClick(probe->cleanButton(), Qt::LeftButton);
    ASSERT_EQ(confirmations.size(), 1u);
    EXPECT_EQ(confirmations[0].first, "Move selected cache files to Trash?");
    EXPECT_EQ(confirmations[0].second,
              "Up to 5 files from After Effects Disk Cache, " + xcodeName +
                  ". Close the affected apps first. " +
                  QString::fromUtf8(windowWords(profile).reviewTrash.data(),
                                    qsizetype(windowWords(profile).reviewTrash.size())) +
                  " Disk space is reclaimed only after the files are removed from Trash.");
    EXPECT_TRUE(probe->isBusy());
    // The bar counts the files.
    EXPECT_FALSE(probe->progress()->isIndeterminate());
    EXPECT_EQ(probe->progress()->maxValue(), 5);
    ASSERT_TRUE(waitFor([&] { return !probe->isBusy(); }));

    for (const std::string& file : aeFiles) {
        EXPECT_FALSE(fs::exists(file)) << file;
        EXPECT_TRUE(fs::exists(
            home.path(".local/share/Trash/files/" + fs::path(file).filename().string())));
    }
    for (const std::string& file : xcodeFiles)
        EXPECT_TRUE(fs::exists(file)) << "Xcode was running: " << file;
    EXPECT_TRUE(fs::exists(pipFiles[0]));
    EXPECT_TRUE(fs::exists(home.path(aeFolder + "young.aecache")));

    const QString outcome = "Moved 3 file(s) to Trash (" + bytes(moved) + " on disk). Skipped 2.";
    // One line per cache as it finishes, in order with the engine's own messages.
    EXPECT_EQ(logText(), "Scan complete.\nAfter Effects Disk Cache: moved 3 file(s) to Trash. "
                         "Skipped 0.\n" +
                             xcodeName + ": skipped remaining files. " + xcodeDescription + "\n" +
                             xcodeName + ": moved 0 file(s) to Trash. Skipped 2.\n" + outcome);
    // The count from none to all; what lies between depends on the machine's speed.
    ASSERT_GE(statuses.size(), 5);
    const qsizetype refreshing = statuses.indexOf("Refreshing after cleanup...");
    ASSERT_GE(refreshing, 2) << statuses.join(" | ").toStdString();
    EXPECT_EQ(statuses.first(), "Moving 0 of 5 files to Trash...");
    EXPECT_EQ(statuses.value(refreshing - 1), "Moving 5 of 5 files to Trash...");
    const QRegularExpression counting("^Moving [0-5] of 5 files to Trash\\.\\.\\.$");
    for (qsizetype i = 0; i < refreshing; ++i)
        EXPECT_TRUE(counting.match(statuses[i]).hasMatch()) << statuses[i].toStdString();
    EXPECT_EQ(statuses.mid(refreshing + 2),
              QStringList{outcome}); // after the new figures, the outcome
    EXPECT_TRUE(statuses.value(refreshing + 1).startsWith("Found "));
    EXPECT_EQ(probe->progress()->doubleValue(), 5);
    EXPECT_EQ(probe->statusLabel()->text(), outcome);
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(tick(row), Qt::Unchecked);
    EXPECT_FALSE(probe->cleanButton()->isEnabled());
    EXPECT_EQ(probe->recoverableValueLabel()->text(), bytes(sum(xcodeFiles) + sum(pipFiles)));
}

// While another cleanup holds the Trash, the window's waits, then moves nothing and says why.
TEST_F(WorkflowTest, CleanupWhileAnotherRunsMovesNothingAndSaysSo) {
    scanAndWait();
    clickCheckBox(0);
    platform::Trash trash(home.path());
    ASSERT_FALSE(trash.prepare());
    std::unique_ptr<CleanupSession> other;
    ASSERT_EQ(CleanupSession::begin(home.path(), trash, std::chrono::milliseconds(0), {}, other),
              CleanupSession::Start::ready);

    probe->cleanButton()->click();
    ASSERT_TRUE(waitFor([&] { return !probe->isBusy(); }));

    const QString refused = "Another cleanup is running; try again when it has finished.";
    EXPECT_EQ(logText(), "Scan complete.\n" + refused);
    EXPECT_EQ(probe->statusLabel()->text(), refused);
    for (const std::string& file : aeFiles)
        EXPECT_TRUE(fs::exists(file)) << file;
}

// Closing the window, or Quit, while files move: the window stays and says so, the cleanup runs
// to its end, and the window closes after it, without the new scan no one would see.
TEST_F(WorkflowTest, ClosingDuringACleanupWaitsForItsEnd) {
    scanAndWait();
    clickCheckBox(0);
    clickCheckBox(1);
    const QString moved = bytes(sum(aeFiles) + sum(xcodeFiles));
    QStringList statuses;
    QObject::connect(probe->statusLabel(), &ElidedLabel::textChanged,
                     [&](const QString& text) { statuses << text; });
    probe->cleanButton()->click();
    ASSERT_TRUE(probe->isBusy());
    // Nothing the cleanup posts can have run yet: the main thread has not looked at its queue.
    EXPECT_FALSE(probe->window()->close());
    EXPECT_TRUE(probe->window()->isVisible());
    EXPECT_EQ(probe->statusLabel()->text(), "Finishing the cleanup…");
    ASSERT_TRUE(waitFor([&] { return !probe->window()->isVisible(); }, 30000));

    for (const std::string& file : aeFiles)
        EXPECT_FALSE(fs::exists(file)) << file;
    // Every file of both caches, unless a compiler ran meanwhile (the log says so then).
    const QString last = logText().split('\n').last();
    EXPECT_TRUE(last == "Moved 5 file(s) to Trash (" + moved + " on disk). Skipped 0." ||
                logText().contains(xcodeName + ": skipped remaining files."))
        << logText().toStdString();
    // The status line kept saying why the window stays; no new scan ran.
    const qsizetype finishing = statuses.indexOf("Finishing the cleanup…");
    ASSERT_GE(finishing, 0);
    for (qsizetype i = finishing; i < statuses.size(); ++i)
        EXPECT_EQ(statuses[i], "Finishing the cleanup…");
    EXPECT_FALSE(statuses.contains("Refreshing after cleanup..."));
}

TEST_F(WorkflowTest, QuitClosesTheWindowThroughItsCloseEvent) {
    QAction* quit = nullptr;
    for (QAction* action : probe->window()->findChildren<QAction*>())
        quit = action->shortcut() == QKeySequence("Ctrl+Q") ? action : quit;
    ASSERT_NE(quit, nullptr);
    scanAndWait();
    clickCheckBox(0);
    probe->cleanButton()->click();
    quit->trigger();
    ASSERT_TRUE(waitFor([&] { return probe->statusLabel()->text() == "Finishing the cleanup…"; }));
    ASSERT_TRUE(waitFor([&] { return !probe->window()->isVisible(); }, 30000));
    for (const std::string& file : aeFiles)
        EXPECT_FALSE(fs::exists(file)) << file;
}

TEST_F(WorkflowTest, DecliningChangesNothing) {
    scanAndWait();
    clickCheckBox(0);
    const QString status = probe->statusLabel()->text();
    answer = false;
    probe->cleanButton()->click();
    ASSERT_EQ(confirmations.size(), 1u);
    // A cleanup would have set the flag before the click returned.
    EXPECT_FALSE(probe->isBusy());
    EXPECT_EQ(probe->statusLabel()->text(), status);
    EXPECT_EQ(logText(), "Scan complete.");
    EXPECT_EQ(tick(0), Qt::Checked);
    EXPECT_TRUE(probe->cleanButton()->isEnabled());
    for (const std::string& file : aeFiles)
        EXPECT_TRUE(fs::exists(file));
}

// A cleanup killed mid-move left an info file whose file never arrived: the window's start
// settles it, before any scan.
class LaunchAfterKilledCleanupTest : public WindowFixture {};

TEST_F(LaunchAfterKilledCleanupTest, StartSettlesTheLeftover) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "the cache engine refuses root; run as an ordinary user";
    ::unsetenv("XDG_STATE_HOME");
    const std::string file = home.writeFile(xcodeFolder + "M0.pcm");
    ASSERT_TRUE(leaveKilledRun(home.path(), {file}, false));
    const std::string info = home.path(".local/share/Trash/info/M0.pcm.trashinfo");
    ASSERT_TRUE(fs::exists(info));

    launch();

    EXPECT_TRUE(waitFor([&] { return !fs::exists(info); }));
    EXPECT_TRUE(fs::exists(file));
}

// The real alert: Return presses neither button, Escape cancels, "Move to Trash" moves.
class RealDialogTest : public WorkflowTest {
protected:
    // Calls WindowFixture::SetUp directly, because WorkflowTest::SetUp would already open a window
    // with the recorded answers instead of the real alert. One file is enough here.
    void SetUp() override {
        WindowFixture::SetUp();
        if (::geteuid() == 0)
            GTEST_SKIP() << "the cache engine refuses root; run as an ordinary user";
        aeFiles.push_back(home.writeFile(aeFolder + "f.aecache"));
        launch(std::nullopt, confirmCleanupWithAlert);
    }

    // Runs `answer` on the alert once it is up; returns what it showed.
    void whenAlertShows(std::function<void(QMessageBox*)> answer) {
        alertWatcher = whenModalShows([this, answer](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            shownText = box->text();
            shownInformative = box->informativeText();
            shownButtons.clear();
            for (QAbstractButton* button : box->buttons())
                shownButtons << button->text();
            answer(box);
        });
    }

    QString shownText, shownInformative;
    QStringList shownButtons;
    std::unique_ptr<QTimer> alertWatcher;
};

TEST_F(RealDialogTest, AnswersTheWarningAlert) {
    scanAndWait();
    clickCheckBox(0);

    // The keys a user answers with: Return presses the focused button, Escape always cancels.
    struct Case {
        const char* name;
        bool tabToMove; // Tab from Cancel, where the focus starts, to "Move to Trash"
        Qt::Key key;
        bool moves;
    };
    for (const Case& c : {Case{"Return on Cancel", false, Qt::Key_Return, false},
                          Case{"Escape on Move to Trash", true, Qt::Key_Escape, false},
                          Case{"Return on Move to Trash", true, Qt::Key_Return, true}}) {
        SCOPED_TRACE(c.name);
        QString focused, pressedOn;
        bool closed = false;
        whenAlertShows([&](QMessageBox* box) {
            // The alert takes the focus once its window is active, which a loaded machine
            // delays.
            (void)QTest::qWaitFor(
                [] {
                    return qobject_cast<QAbstractButton*>(QApplication::focusWidget()) != nullptr;
                },
                5000);
            if (auto* button = qobject_cast<QAbstractButton*>(QApplication::focusWidget()))
                focused = button->text();
            if (c.tabToMove)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            if (auto* button = qobject_cast<QAbstractButton*>(QApplication::focusWidget()))
                pressedOn = button->text();
            QTest::keyClick(QApplication::focusWidget(), c.key);
            closed = !box->isVisible();
            if (!closed)
                box->reject();
        });
        probe->cleanButton()->click();
        EXPECT_TRUE(closed);
        EXPECT_EQ(focused, "Cancel");
        EXPECT_EQ(pressedOn, c.tabToMove ? "Move to Trash" : "Cancel");
        EXPECT_EQ(shownText, "Move selected cache files to Trash?");
        EXPECT_EQ(shownInformative,
                  "Up to 1 files from After Effects Disk Cache. Close the affected apps first. " +
                      QString::fromUtf8(windowWords(profile).reviewTrash.data(),
                                        qsizetype(windowWords(profile).reviewTrash.size())) +
                      " Disk space is reclaimed only after the files are removed from Trash.");
        EXPECT_TRUE(shownButtons.contains("Cancel"));
        EXPECT_TRUE(shownButtons.contains("Move to Trash"));
        EXPECT_EQ(shownButtons.size(), 2);
        ASSERT_TRUE(waitFor([&] { return !probe->isBusy(); }));
        EXPECT_EQ(fs::exists(aeFiles[0]), !c.moves);
        if (c.moves)
            EXPECT_TRUE(logText().contains("\nMoved 1 file(s) to Trash ("))
                << logText().toStdString();
        else
            EXPECT_EQ(logText(), "Scan complete.");
    }
}

} // namespace
} // namespace zuz::test
