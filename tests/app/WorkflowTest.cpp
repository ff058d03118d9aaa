// Scan, refresh, cleanup and report against a real temporary home: the real scanner, the real
// process list and the real Trash, with only the health tools faked.

#include "WindowTestSupport.h"
#include "app/Presentation.h"
#include "app/Words.h"
#include "platform/ByteCount.h"
#include "support/CacheRoots.h"
#include "support/HealthRowSupport.h"

#include <QMessageBox>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimer>
#include <filesystem>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zuz::test {
namespace {

namespace fs = std::filesystem;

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

uint64_t allocated(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? uint64_t(status.st_blocks) * 512 : 0;
}

// A process whose name makes the Xcode cache busy, for as long as the object lives.
class FakeXcodeBuild {
public:
    explicit FakeXcodeBuild(const TempDir& dir) {
        const std::string link = dir.path("xcodebuild");
        fs::create_symlink("/bin/sleep", link);
        std::vector<char*> argv = {const_cast<char*>(link.c_str()), const_cast<char*>("60"),
                                   nullptr};
        if (posix_spawn(&pid_, link.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
    }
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
    void SetUp() override {
        WindowFixture::SetUp();
        if (::geteuid() == 0)
            GTEST_SKIP() << "the cache engine refuses root; run as an ordinary user";
        for (int i = 0; i < 3; ++i)
            aeFiles.push_back(home.writeFile(aeFolder + "f" + std::to_string(i) + ".aecache"));
        for (int i = 0; i < 2; ++i)
            xcodeFiles.push_back(home.writeFile(xcodeFolder + "M" + std::to_string(i) + ".pcm"));
        pipFiles.push_back(home.writeFile(pipFolder + "x.whl"));
        home.writeFile(aeFolder + "young.aecache", 4096, 1); // too young to be a candidate
        launch();
    }

    static uint64_t sum(const std::vector<std::string>& files) {
        uint64_t total = 0;
        for (const std::string& file : files)
            total += allocated(file);
        return total;
    }

    void scanAndWait() {
        probe->scanButton()->click();
        ASSERT_TRUE(waitFor([&] { return !probe->isBusy(); }));
    }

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
    // summary may show the figure from just before or just after.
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
    EXPECT_TRUE(statuses.last() == summaryWith(*freeBefore) ||
                statuses.last() == summaryWith(*freeAfter))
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
    EXPECT_TRUE(probe->progress()->isIndeterminate());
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
    EXPECT_EQ(logText(), "Scan complete.\n" + xcodeName + ": skipped remaining files. " +
                             xcodeDescription + "\n" + outcome);
    EXPECT_EQ(statuses, (QStringList{"Moving selected cache files to Trash...",
                                     "Refreshing after cleanup...", statuses.value(2), outcome}));
    EXPECT_TRUE(statuses.value(2).startsWith("Found "));
    EXPECT_EQ(probe->statusLabel()->text(), outcome);
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(tick(row), Qt::Unchecked);
    EXPECT_FALSE(probe->cleanButton()->isEnabled());
    EXPECT_EQ(probe->recoverableValueLabel()->text(), bytes(sum(xcodeFiles) + sum(pipFiles)));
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

// The real alert: Return presses neither button, Escape cancels, "Move to Trash" moves.
class RealDialogTest : public WorkflowTest {
protected:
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

    bool stillOpenAfterReturn = false;
    QString focused;
    whenAlertShows([&](QMessageBox* box) {
        // The alert takes the focus once its window is active, which a loaded machine delays.
        (void)QTest::qWaitFor(
            [] { return qobject_cast<QAbstractButton*>(QApplication::focusWidget()) != nullptr; },
            5000);
        if (auto* button = qobject_cast<QAbstractButton*>(QApplication::focusWidget()))
            focused = button->text();
        QTest::keyClick(box, Qt::Key_Return);
        stillOpenAfterReturn = box->isVisible();
        QTest::keyClick(box, Qt::Key_Escape);
    });
    probe->cleanButton()->click();
    EXPECT_TRUE(stillOpenAfterReturn);
    EXPECT_EQ(focused, "Cancel");
    EXPECT_EQ(shownText, "Move selected cache files to Trash?");
    EXPECT_EQ(shownInformative,
              "Up to 1 files from After Effects Disk Cache. Close the affected apps first. " +
                  QString::fromUtf8(windowWords(profile).reviewTrash.data(),
                                    qsizetype(windowWords(profile).reviewTrash.size())) +
                  " Disk space is reclaimed only after the files are removed from Trash.");
    EXPECT_TRUE(shownButtons.contains("Cancel"));
    EXPECT_TRUE(shownButtons.contains("Move to Trash"));
    EXPECT_EQ(shownButtons.size(), 2);
    EXPECT_FALSE(probe->isBusy());
    EXPECT_TRUE(fs::exists(aeFiles[0]));
    EXPECT_EQ(logText(), "Scan complete.");

    whenAlertShows([](QMessageBox* box) {
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == "Move to Trash")
                button->click();
        }
    });
    probe->cleanButton()->click();
    ASSERT_TRUE(waitFor([&] { return !probe->isBusy(); }));
    EXPECT_FALSE(fs::exists(aeFiles[0]));
    EXPECT_TRUE(logText().startsWith("Scan complete.\nMoved 1 file(s) to Trash ("));
}

} // namespace
} // namespace zuz::test
