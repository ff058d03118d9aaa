#pragma once

#include "engine/CacheCleaner.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>

namespace zuz {

class ElidedLabel;
class ProgressIndicator;

// "Moving 12,345 of 30,000 files to Trash...", with grouped digits.
QString movingFilesText(int64_t handled, int64_t total);
// The log line of one cache once its files are done.
QString cacheDoneText(const CacheTarget& target, int64_t moved, int64_t skipped);

// What the window shows of a running cleanup: the count on the status line and the bar,
// redrawn at most ten times a second however fast the files go, and one log line per cache as
// it finishes. The engine reports on its own thread into counters; the main thread reads them
// on a timer, so the engine never waits for the window.
class CleanupProgress : public QObject {
public:
    // `post` queues a block for the main thread, in order with the engine's log messages;
    // `log` appends a line to the log (on the main thread).
    CleanupProgress(ElidedLabel* status, ProgressIndicator* bar,
                    std::function<void(std::function<void()>)> post,
                    std::function<void(const QString&)> log, QObject* parent = nullptr);

    // Main thread: a run over `total` files begins.
    void start(int64_t total);
    // The engine's report for that run; called on the cleaning thread.
    CacheCleaner::ProgressReport report();
    // Main thread: the window is closing; the status line says so until the run ends.
    void finish();
    // Whether `finish` was asked for; safe on any thread.
    bool isFinishing() const;
    // Main thread: the engine is done; the bar shows every file handled.
    void stop();

private:
    struct Counters {
        std::atomic<int64_t> handled{0};
        std::atomic<bool> finishing{false};
    };

    void refresh();

    ElidedLabel* status_;
    ProgressIndicator* bar_;
    std::function<void(std::function<void()>)> post_;
    std::function<void(const QString&)> log_;
    std::shared_ptr<Counters> counters_ = std::make_shared<Counters>();
    QTimer timer_;
    int64_t total_ = 0;
    int64_t shown_ = -1;
};

} // namespace zuz
