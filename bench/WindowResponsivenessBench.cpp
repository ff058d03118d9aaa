// zuz-bench-responsiveness: how long the window's main thread goes without a heartbeat tick
// while the engine works: during a scan of a 100,000-entry home and during a cleanup of 10,000
// files. A figure, not a test (bench/run prints it); the runs still check that the work was done.
// Offscreen: QT_QPA_PLATFORM=offscreen unless set.

#include "WindowTestSupport.h"
#include "support/CacheRoots.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace zuz;
using namespace zuz::test;

namespace {

const std::string aeRoot = cacheRoot(CacheTarget::afterEffects) + "24.0/Disk Cache - L.noindex/";
const std::string xcodeRoot = cacheRoot(CacheTarget::xcode);
const std::string pipRoot = cacheRoot(CacheTarget::pip) + "ab/cd/ef/";

// Ticks as often as the event loop lets it and keeps the longest gap.
class Heartbeat {
public:
    Heartbeat() {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const double now = clock_.nsecsElapsed() / 1e6;
            longest_ = std::max(longest_, now - last_);
            if (std::getenv("ZUZ_HEARTBEAT_TRACE") && now - last_ > 20)
                std::printf("gap %.1f ms ending at %.1f ms\n", now - last_, now);
            last_ = now;
            ++ticks_;
        });
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.start(2);
        clock_.start();
    }
    double longestGapMs() const { return longest_; }
    int ticks() const { return ticks_; }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    double last_ = 0;
    double longest_ = 0;
    int ticks_ = 0;
};

// Runs the event loop until `condition` holds, without the naps of QTest::qWaitFor (which would
// show up as gaps of their own).
bool runUntil(const std::function<bool()>& condition, int milliseconds) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (condition())
            loop.quit();
    });
    poll.start(1);
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
    return condition();
}

// `count` old one-byte files (one allocated block each) in `dir`.
void writeFiles(const std::string& dir, const std::string& suffix, int count) {
    fs::create_directories(dir);
    const timespec old[2] = {{static_cast<time_t>(secondsAgo(30)), 0},
                             {static_cast<time_t>(secondsAgo(30)), 0}};
    for (int i = 0; i < count; ++i) {
        const std::string path = dir + "/f" + std::to_string(i) + suffix;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0) << path;
        ASSERT_EQ(::write(fd, "z", 1), 1);
        ::futimens(fd, old);
        ::close(fd);
    }
}

std::string hash(int i) {
    // The last 50 of pip's 56 key digits.
    char text[51];
    std::snprintf(text, sizeof text, "%050x", i);
    return text;
}

long peakResidentKB() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

class Responsiveness : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        if (::geteuid() == 0)
            GTEST_SKIP() << "the cache engine refuses root; run as an ordinary user";
    }
};

TEST_F(Responsiveness, ScanOfAHundredThousandEntriesNeverBlocksTheWindow) {
    // About 100,100 entries: 34 + 33 + 33 directories of 1,000 old files.
    for (int d = 0; d < 34; ++d)
        writeFiles(home.path(aeRoot + std::to_string(10 + d)), ".aecache", 1000);
    for (int d = 0; d < 33; ++d) {
        writeFiles(home.path(xcodeRoot + "M" + std::to_string(d)), ".pcm", 1000);
        writeFiles(home.path(pipRoot + hash(d)), ".whl", 1000);
    }
    launch();

    runUntil([] { return false; }, 200); // the first paint of the window comes before the clock
    Heartbeat heartbeat;
    probe->scanButton()->click();
    ASSERT_TRUE(runUntil([&] { return !probe->isBusy(); }, 120000));
    EXPECT_EQ(probe->statusLabel()->text().left(6), "Found ");
    std::printf("scan of ~100,100 entries in the window: longest main-thread gap %.1f ms over %d "
                "ticks, peak RSS %ld KiB\n",
                heartbeat.longestGapMs(), heartbeat.ticks(), peakResidentKB());
    EXPECT_GT(heartbeat.ticks(), 0);
}

TEST_F(Responsiveness, CleanupOfTenThousandFilesNeverBlocksTheWindow) {
    for (int d = 0; d < 10; ++d)
        writeFiles(home.path(aeRoot + std::to_string(10 + d)), ".aecache", 1000);
    launch();
    probe->scanButton()->click();
    ASSERT_TRUE(waitFor([&] { return !probe->isBusy(); }, 120000));
    clickCheckBox(0);
    ASSERT_TRUE(probe->cleanButton()->isEnabled());

    Heartbeat heartbeat;
    QTest::mouseClick(probe->cleanButton(), Qt::LeftButton);
    ASSERT_EQ(confirmations.size(), 1u);
    ASSERT_TRUE(runUntil([&] { return !probe->isBusy(); }, 300000));
    size_t trashed = 0;
    for (const auto& entry : fs::directory_iterator(home.path(".local/share/Trash/files")))
        trashed += entry.is_regular_file();
    EXPECT_EQ(trashed, 10000u) << logText().toStdString();
    std::printf("cleanup of 10,000 files in the window: longest main-thread gap %.1f ms over %d "
                "ticks, peak RSS %ld KiB\n",
                heartbeat.longestGapMs(), heartbeat.ticks(), peakResidentKB());
    EXPECT_GT(heartbeat.ticks(), 0);
}

} // namespace
