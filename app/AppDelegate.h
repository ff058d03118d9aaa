#pragma once

#include "app/Keyboard.h"
#include "engine/CacheCleaner.h"
#include "health/HealthMonitor.h"
#include "platform/Profile.h"

#include <QObject>
#include <QPixmap>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QLabel;
class QMainWindow;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class QWidget;

namespace zuz {

class CacheTableModel;
class CheckTableView;
class CleanupProgress;
class ElidedLabel;
class HealthTableModel;
class ProgressIndicator;
class PutBackFlow;

// Asks the user to confirm a cleanup; true when they chose to move the files.
using ConfirmCleanup =
    std::function<bool(QWidget* parent, const QString& message, const QString& informativeText)>;
// The warning alert: "Cancel" (Escape, and the focus when it opens) and "Move to Trash"; Return
// presses the focused one.
bool confirmCleanupWithAlert(QWidget* parent, const QString& message,
                             const QString& informativeText);

// The one controller of the windowed application: owns the cache engine, the health monitor,
// the latest results and health rows, the busy flag and every control of the main window. All
// of it is touched on the main thread only; background work posts its window changes back.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    // The user's home, the real system tools and the warning alert.
    AppDelegate();
    // `profile` picks the words that name the system; tests show both.
    AppDelegate(CacheCleaner cleaner, HealthMonitor healthMonitor,
                ConfirmCleanup confirmCleanup = confirmCleanupWithAlert,
                platform::Profile profile = platform::buildProfile());
    ~AppDelegate() override;

    QMainWindow* window() const { return window_; }

    // Closing the main window ends the application.
    static bool applicationShouldTerminateAfterLastWindowClosed() { return true; }

public slots:
    // Installs the menus, builds and shows the window, fills the free-space tile.
    void applicationDidFinishLaunching();

    void scanCaches();
    void refreshHealth();
    void cleanSelected();
    // Put Back Last Cleanup (app/PutBackFlow.h): asks, then puts the files back.
    void putBackLastCleanup();
    void copyReport();
    void showAbout();
    void openActivityMonitor();
    void openDiskUtility();
    // A check box of the cache table: `tag` is its row.
    void toggleSelection(int tag, bool on);

private:
    friend class AppDelegateProbe; // white-box access for the window tests

    struct WorkItem {
        bool cancelled = false;
        std::function<void()> block;
        void cancel() { cancelled = true; }
    };

    void installMenus();
    void buildUI();
    QWidget* metricTile(const QString& title, ElidedLabel* valueLabel);
    QPixmap logoImage() const;
    void configureTable(QTableView* view, const std::vector<std::pair<const char*, int>>& columns);

    void updateControls();
    void updateStatus();
    void updateSummaryTiles(uint64_t totalRecoverable);
    std::vector<HealthCheck> checksFor(const std::vector<ScanResult>& results) const;
    void applyResults(std::vector<ScanResult> results, std::vector<HealthCheck> checks);
    void finishProgress(const std::optional<QString>& message);
    void appendLog(const QString& line);
    void cancelProgressReset();
    // The Put Back flow's hooks into the busy flag, the log and the refresh after it.
    void makePutBackFlow();
    std::string healthReportText() const;

    // Disables the controls for a run, noting where the keyboard focus was.
    void beginWork();
    // Enables them again; the focus goes back to where the run started from.
    void endWork();

    void reloadTable();
    void reloadHealthTable();
    // Queues `block` for the main thread; blocks posted from one thread run in order.
    void post(std::function<void()> block);
    // Runs the blocks `post` queued.
    void customEvent(QEvent* event) override;

    bool eventFilter(QObject* watched, QEvent* event) override;

    const CacheCleaner cleaner_;
    const HealthMonitor healthMonitor_;
    const ConfirmCleanup confirmCleanup_;
    const platform::Profile profile_;
    std::vector<ScanResult> results_;
    std::vector<HealthCheck> healthChecks_;
    bool isBusy_ = false;
    // Why scans find nothing (root, a refused home), shown instead of the status; empty when
    // they run.
    QString startupNote_;
    // A cleanup runs (moving files or scanning after them); the window stays until it ends.
    bool isCleaning_ = false;
    std::shared_ptr<WorkItem> progressReset_;
    WorkflowFocus workflowFocus_;

    QMainWindow* window_ = nullptr; // owns every control below
    QTableView* table_ = nullptr;
    CheckTableView* healthTable_ = nullptr;
    CacheTableModel* tableModel_ = nullptr;
    HealthTableModel* healthTableModel_ = nullptr;
    QPushButton* scanButton_ = nullptr;
    QPushButton* refreshHealthButton_ = nullptr;
    QPushButton* copyReportButton_ = nullptr;
    QPushButton* aboutButton_ = nullptr;
    QPushButton* cleanButton_ = nullptr;
    ElidedLabel* statusLabel_ = nullptr;
    ProgressIndicator* progressIndicator_ = nullptr;
    QPlainTextEdit* logView_ = nullptr;
    ElidedLabel* overallValueLabel_ = nullptr;
    ElidedLabel* freeSpaceValueLabel_ = nullptr;
    ElidedLabel* recoverableValueLabel_ = nullptr;
    ElidedLabel* attentionValueLabel_ = nullptr;
    CleanupProgress* cleanupProgress_ = nullptr;
    PutBackFlow* putBack_ = nullptr;
    QAction* scanAction_ = nullptr;
    QAction* refreshHealthAction_ = nullptr;
    QAction* cleanAction_ = nullptr;
};

} // namespace zuz
