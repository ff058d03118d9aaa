#pragma once

// Shared by the window tests: the application object, white-box access to the controller, a
// health monitor whose tools answer at once (or when a gate opens), and waiting helpers.

#include "app/AppDelegate.h"
#include "app/TableAccessible.h"
#include "app/TableModels.h"
#include "app/Widgets.h"
#include "support/TempHome.h"

#include <QApplication>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <unistd.h>

// Readable failure messages for Qt texts.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& texts, std::ostream* out) {
    *out << '{';
    for (const QString& text : texts)
        *out << ' ' << '"' << text.toStdString() << '"';
    *out << " }";
}

namespace zuz {

// The offscreen platform's own screen is 800 x 600, smaller than the window's minimum; the tests
// give it a 1920 x 1200 one, so that the window opens at its usual size (the window's fit to
// smaller screens is tested on real X servers: WindowXvfbTest.cpp).
inline void useLargeOffscreenScreen() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && std::string_view(platform) != "offscreen")
        return;
    static const std::string config = [] {
        char path[] = "/tmp/zuz-offscreen-XXXXXX";
        const int fd = ::mkstemp(path);
        if (fd >= 0) {
            const std::string json =
                R"({"screens": [{"name": "large", "x": 0, "y": 0, "width": 1920, "height": 1200,)"
                R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
            const ssize_t written = ::write(fd, json.data(), json.size());
            (void)written;
            ::close(fd);
        }
        return std::string(path);
    }();
    ::setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).c_str(), 1);
}

inline QApplication& testApplication() {
    static QApplication* application = [] {
        useLargeOffscreenScreen();
        static int argc = 1;
        static char name[] = "app_window_tests";
        static char* argv[] = {name, nullptr};
        auto* made = new QApplication(argc, argv);
        // Read once the platform is up.
        if (const char* platform = std::getenv("QT_QPA_PLATFORM")) {
            const std::string_view value(platform);
            constexpr std::string_view prefix = "offscreen:configfile=";
            if (value.starts_with(prefix))
                ::unlink(std::string(value.substr(prefix.size())).c_str());
        }
        return made;
    }();
    return *application;
}

// The controller's private state and operations, for tests only.
class AppDelegateProbe {
public:
    explicit AppDelegateProbe(AppDelegate& delegate) : d_(delegate) {}

    std::vector<ScanResult>& results() { return d_.results_; }
    const std::vector<HealthCheck>& healthChecks() const { return d_.healthChecks_; }
    bool isBusy() const { return d_.isBusy_; }
    void setBusy(bool busy) { d_.isBusy_ = busy; }

    void applyResults(std::vector<ScanResult> results, std::vector<HealthCheck> checks) {
        d_.applyResults(std::move(results), std::move(checks));
    }
    void finishProgress(const std::optional<QString>& message) { d_.finishProgress(message); }
    void appendLog(const QString& line) { d_.appendLog(line); }
    void updateControls() { d_.updateControls(); }
    void reloadTable() { d_.reloadTable(); }
    std::string healthReportText() const { return d_.healthReportText(); }
    QPixmap logoImage() const { return d_.logoImage(); }

    QMainWindow* window() const { return d_.window_; }
    QTableView* table() const { return d_.table_; }
    QTableView* healthTable() const { return d_.healthTable_; }
    QPushButton* scanButton() const { return d_.scanButton_; }
    QPushButton* refreshHealthButton() const { return d_.refreshHealthButton_; }
    QPushButton* copyReportButton() const { return d_.copyReportButton_; }
    QPushButton* aboutButton() const { return d_.aboutButton_; }
    QPushButton* cleanButton() const { return d_.cleanButton_; }
    ElidedLabel* statusLabel() const { return d_.statusLabel_; }
    ProgressIndicator* progress() const { return d_.progressIndicator_; }
    QPlainTextEdit* logView() const { return d_.logView_; }
    ElidedLabel* overallValueLabel() const { return d_.overallValueLabel_; }
    ElidedLabel* freeSpaceValueLabel() const { return d_.freeSpaceValueLabel_; }
    ElidedLabel* recoverableValueLabel() const { return d_.recoverableValueLabel_; }
    ElidedLabel* attentionValueLabel() const { return d_.attentionValueLabel_; }

private:
    AppDelegate& d_;
};

namespace test {

// Holds the fake tools until opened, so a test can look at the window mid-run.
class Gate {
public:
    void close() {
        std::lock_guard lock(mutex_);
        open_ = false;
    }
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(20), [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = true;
};

// Every system tool "fails" at once (after the gate), so health rows come quickly.
inline HealthMonitor fakeHealthMonitor(std::shared_ptr<Gate> gate) {
    return HealthMonitor(
        [gate](const std::string&, const std::vector<std::string>&) -> std::optional<std::string> {
            gate->wait();
            return std::nullopt;
        },
        // The Mac's rows, so that the gate holds every source: the Linux ones are files.
        [] { return 3600.0; }, platform::Profile::macOS);
}

// Runs `answer` once on the application's modal dialog as soon as one is shown, looked for while
// that dialog's own event loop runs: never on a fixed delay that the dialog may not meet. Keep
// the returned timer for as long as the dialog may come.
inline std::unique_ptr<QTimer> whenModalShows(std::function<void(QWidget*)> answer) {
    auto timer = std::make_unique<QTimer>();
    QTimer* watcher = timer.get();
    QObject::connect(watcher, &QTimer::timeout, [watcher, answer = std::move(answer)] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        watcher->stop();
        answer(modal);
    });
    watcher->start(5);
    return timer;
}

inline bool waitFor(const std::function<bool()>& condition, int milliseconds = 15000) {
    return QTest::qWaitFor(condition, milliseconds);
}

inline double luminance(QColor color) {
    auto channel = [](double c) {
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) +
           0.0722 * channel(color.blueF());
}

// The contrast ratio of the accessibility guidelines: 1 (none) to 21 (black on white).
inline double contrast(QColor a, QColor b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Roughly GNOME's Adwaita dark.
inline QPalette darkPalette() {
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x24, 0x24, 0x24));
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    dark.setColor(QPalette::AlternateBase, QColor(0x2a, 0x2a, 0x2a));
    dark.setColor(QPalette::Text, Qt::white);
    dark.setColor(QPalette::Button, QColor(0x30, 0x30, 0x30));
    dark.setColor(QPalette::ButtonText, Qt::white);
    dark.setColor(QPalette::Highlight, QColor(0x35, 0x84, 0xe4));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    dark.setColor(QPalette::Light, QColor(0x3a, 0x3a, 0x3a));
    dark.setColor(QPalette::Midlight, QColor(0x33, 0x33, 0x33));
    dark.setColor(QPalette::Mid, QColor(0x20, 0x20, 0x20));
    dark.setColor(QPalette::Dark, QColor(0x18, 0x18, 0x18));
    dark.setColor(QPalette::Shadow, Qt::black);
    dark.setColor(QPalette::Disabled, QPalette::Text, QColor(0x80, 0x80, 0x80));
    dark.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x80, 0x80, 0x80));
    return dark;
}

inline QString colorOf(const QWidget* widget) {
    return widget->palette().color(QPalette::WindowText).name(QColor::HexArgb);
}

// Keeps HOME pointed at a temporary home for the life of the object.
class HomeOverride {
public:
    explicit HomeOverride(const std::string& home) {
        if (const char* old = std::getenv("HOME"))
            saved_ = old;
        ::setenv("HOME", home.c_str(), 1);
        ::unsetenv("XDG_DATA_HOME");
        ::unsetenv("XDG_STATE_HOME");
    }
    ~HomeOverride() {
        if (saved_)
            ::setenv("HOME", saved_->c_str(), 1);
        else
            ::unsetenv("HOME");
    }

private:
    std::optional<std::string> saved_;
};

// A launched controller over a temporary home, with a scripted confirmation.
class WindowFixture : public ::testing::Test {
protected:
    void SetUp() override { testApplication(); }

    void launch(std::optional<std::string> homePath = {}, ConfirmCleanup confirm = {}) {
        const std::string path = homePath ? *homePath : home.path();
        // What the test wrote, written back: while ext4 allocates a file just written its
        // status can read 0 blocks for a moment, and the window's scan would then leave it out.
        writeBack(path);
        homeOverride = std::make_unique<HomeOverride>(path);
        if (!confirm) {
            confirm = [this](QWidget*, const QString& message, const QString& informative) {
                confirmations.push_back({message, informative});
                return answer;
            };
        }
        delegate = std::make_unique<AppDelegate>(
            CacheCleaner(path, scanOptions), fakeHealthMonitor(gate), std::move(confirm), profile);
        probe = std::make_unique<AppDelegateProbe>(*delegate);
        delegate->applicationDidFinishLaunching();
    }

    void TearDown() override {
        gate->open();
        probe.reset();
        delegate.reset();
        homeOverride.reset();
    }

    QString logText() const { return probe->logView()->toPlainText(); }
    QModelIndex cacheCell(int row, int column) const {
        return probe->table()->model()->index(row, column);
    }
    Qt::CheckState tick(int row) const {
        return cacheCell(row, CacheTableModel::selected)
            .data(Qt::CheckStateRole)
            .value<Qt::CheckState>();
    }
    // Clicks the centre of a cache row's check box, as a user would.
    void clickCheckBox(int row) {
        QTableView* view = probe->table();
        const QRect cell = view->visualRect(cacheCell(row, CacheTableModel::selected));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    }

    TempHome home;
    // The words the window is launched with.
    platform::Profile profile = platform::buildProfile();
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    bool answer = true;
    ScanOptions scanOptions; // the cleaner's, for the next launch
    std::vector<std::pair<QString, QString>> confirmations;
    std::unique_ptr<HomeOverride> homeOverride;
    std::unique_ptr<AppDelegate> delegate;
    std::unique_ptr<AppDelegateProbe> probe;
};

} // namespace test
} // namespace zuz
