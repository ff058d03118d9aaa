#include "app/CleanupProgress.h"

#include "app/Widgets.h"

#include <QLocale>
#include <algorithm>

namespace zuz {

namespace {

constexpr int refreshMilliseconds = 100;

QString grouped(int64_t count) {
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    return english.toString(qlonglong(count));
}

} // namespace

QString movingFilesText(int64_t handled, int64_t total) {
    return QStringLiteral("Moving %1 of %2 files to Trash...")
        .arg(grouped(handled), grouped(total));
}

QString cacheDoneText(const CacheTarget& target, int64_t moved, int64_t skipped) {
    const std::string_view name = target.name();
    return QString::fromUtf8(name.data(), qsizetype(name.size())) +
           QStringLiteral(": moved %1 file(s) to Trash. Skipped %2.")
               .arg(grouped(moved), grouped(skipped));
}

CleanupProgress::CleanupProgress(ElidedLabel* status, ProgressIndicator* bar,
                                 std::function<void(std::function<void()>)> post,
                                 std::function<void(const QString&)> log, QObject* parent)
    : QObject(parent), status_(status), bar_(bar), post_(std::move(post)), log_(std::move(log)) {
    timer_.setInterval(refreshMilliseconds);
    connect(&timer_, &QTimer::timeout, this, &CleanupProgress::refresh);
}

void CleanupProgress::start(int64_t total) {
    counters_ = std::make_shared<Counters>();
    total_ = total;
    shown_ = -1;
    bar_->stopAnimation();
    bar_->setIndeterminate(false);
    bar_->setMinValue(0);
    bar_->setMaxValue(double(std::max<int64_t>(1, total)));
    refresh();
    timer_.start();
}

CacheCleaner::ProgressReport CleanupProgress::report() {
    // The previous target's end, kept on the cleaning thread alone.
    auto before = std::make_shared<CleanupResult>();
    return [counters = counters_, post = post_, log = log_,
            before](const CacheCleaner::Progress& progress) {
        counters->handled.store(progress.handled, std::memory_order_relaxed);
        if (!progress.targetDone)
            return;
        const int64_t moved = progress.soFar.moved - before->moved;
        const int64_t skipped = progress.soFar.skipped - before->skipped;
        *before = progress.soFar;
        post([log, line = cacheDoneText(progress.target, moved, skipped)] { log(line); });
    };
}

void CleanupProgress::finish() {
    counters_->finishing.store(true);
    status_->setText(QStringLiteral("Finishing the cleanup…"));
}

bool CleanupProgress::isFinishing() const {
    return counters_->finishing.load();
}

void CleanupProgress::stop() {
    timer_.stop();
    refresh();
}

void CleanupProgress::refresh() {
    const int64_t handled = std::min(total_, counters_->handled.load(std::memory_order_relaxed));
    if (handled == shown_)
        return;
    shown_ = handled;
    bar_->setDoubleValue(double(handled));
    if (!isFinishing())
        status_->setText(movingFilesText(handled, total_));
}

} // namespace zuz
