#include "app/Window.h"

#include "app/AppDelegate.h"
#include "app/AppInfo.h"
#include "app/Bundle.h"
#include "app/Logo.h"

#include <QApplication>
#include <QIcon>
#include <QStringList>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>
#include <memory>
#include <unistd.h>

namespace zuz {

namespace {

constexpr char noDisplayLine[] =
    "zuz-ovizivu: cannot open a window (no display); use --scan or --health\n";
constexpr char noWindowLine[] = "zuz-ovizivu: cannot open a window; use --scan or --health\n";

void writeError(const char* text, size_t size) {
    ssize_t ignored = ::write(STDERR_FILENO, text, size);
    (void)ignored;
}

// While the toolkit connects to the display, its messages are held back: when it cannot
// connect it ends the process through a fatal message (an abort, status 134) after a few
// lines of its own. One line of ours and status 1 take their place; on success the held
// lines are written as they would have been. A display that is missing or refuses the
// connection gets the no-display line; any other failure of the platform plugin (one that is
// not installed, say) is named by the toolkit's own first line, after ours.
QtMessageHandler previousHandler = nullptr;
QStringList* heldMessages = nullptr;

bool displayUnreachable(const QStringList& messages) {
    for (const QString& message : messages) {
        if (message.contains(QLatin1String("could not connect to display")) ||
            message.contains(QLatin1String("Failed to create wl_display")))
            return true;
    }
    return false;
}

void startupMessageHandler(QtMsgType type, const QMessageLogContext& context,
                           const QString& message) {
    if (type == QtFatalMsg) {
        const QStringList held = heldMessages ? *heldMessages : QStringList();
        if (held.isEmpty() || displayUnreachable(held)) {
            writeError(noDisplayLine, sizeof noDisplayLine - 1);
        } else {
            writeError(noWindowLine, sizeof noWindowLine - 1);
            const QByteArray first =
                held.first().section(QLatin1Char('\n'), 0, 0).toLocal8Bit() + '\n';
            writeError(first.constData(), size_t(first.size()));
        }
        ::_exit(1);
    }
    if (heldMessages)
        heldMessages->append(qFormatLogMessage(type, context, message));
}

class StartupMessages {
public:
    StartupMessages() {
        heldMessages = &held_;
        previousHandler = qInstallMessageHandler(startupMessageHandler);
    }
    ~StartupMessages() {
        qInstallMessageHandler(previousHandler);
        heldMessages = nullptr;
        for (const QString& line : held_) {
            const QByteArray bytes = line.toLocal8Bit() + '\n';
            ssize_t ignored = ::write(STDERR_FILENO, bytes.constData(), size_t(bytes.size()));
            (void)ignored;
        }
    }

private:
    QStringList held_;
};

std::unique_ptr<QApplication> startApplication(int& argc, char** argv) {
    StartupMessages messages;
    return std::make_unique<QApplication>(argc, argv);
}

} // namespace

int runWindow(int& argc, char** argv) {
    const std::unique_ptr<QApplication> started = startApplication(argc, argv);
    QApplication& application = *started;
    // The desktop entry this window belongs to (its icon and name in docks and switchers).
    QGuiApplication::setDesktopFileName(
        QString::fromUtf8(appinfo::desktopId.data(), qsizetype(appinfo::desktopId.size())));
    QApplication::setApplicationName(
        QString::fromUtf8(appinfo::productName.data(), qsizetype(appinfo::productName.size())));
    QApplication::setApplicationVersion(shortVersionString());
    // Without a desktop style Qt falls back to the bare Windows look; Fusion is closer to a Mac.
    if (QApplication::style()->name().compare(QStringLiteral("windows"), Qt::CaseInsensitive) ==
        0) {
        if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
            QApplication::setStyle(fusion);
    }
    initWindowResources();
    QApplication::setWindowIcon(
        QIcon(QString::fromUtf8(appinfo::resourceDirectory.data(),
                                qsizetype(appinfo::resourceDirectory.size())) +
              QStringLiteral("/quorvalent-logo.png")));

    AppDelegate delegate;
    // Sent once the event loop runs, like a finished launch.
    QTimer::singleShot(0, &delegate, &AppDelegate::applicationDidFinishLaunching);
    application.exec();
    return 0;
}

} // namespace zuz
