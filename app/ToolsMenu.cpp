#include "app/ToolsMenu.h"

#include "platform/Launcher.h"

#include <QAction>
#include <QMenu>
#include <QString>

namespace zuz {
namespace {

void showAvailability(QAction* action, bool installed, std::string_view package) {
    action->setEnabled(installed);
    action->setToolTip(installed ? QString() : missingToolTip(package));
}

} // namespace

QString missingToolTip(std::string_view package) {
    return QStringLiteral("Not installed: install the package ") +
           QString::fromUtf8(package.data(), qsizetype(package.size()));
}

void watchToolAvailability(QMenu* tools, QAction* systemMonitor, QAction* diskUtility) {
    tools->setToolTipsVisible(true);
    auto refresh = [systemMonitor, diskUtility] {
        showAvailability(systemMonitor, platform::systemMonitorInstalled(),
                         platform::systemMonitorPackage);
        showAvailability(diskUtility, platform::diskUtilityInstalled(),
                         platform::diskUtilityPackage);
    };
    refresh();
    QObject::connect(tools, &QMenu::aboutToShow, tools, refresh);
}

} // namespace zuz
