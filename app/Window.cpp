#include "app/Window.h"

#include "app/AppDelegate.h"
#include "app/AppInfo.h"
#include "app/Bundle.h"
#include "app/Logo.h"

#include <QApplication>
#include <QIcon>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>

namespace zuz {

int runWindow(int& argc, char** argv) {
    QApplication application(argc, argv);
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
