#include "app/Keyboard.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QShortcut>
#include <QStyleFactory>

namespace zuz {

WindowShortcuts windowShortcuts(platform::Profile profile) {
    const bool mac = profile == platform::Profile::macOS;
    return {
        QKeySequence(Qt::CTRL | Qt::Key_R),
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R),
        mac ? QKeySequence(Qt::CTRL | Qt::Key_Backspace) : QKeySequence(Qt::Key_Delete),
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C),
        QKeySequence(Qt::CTRL | Qt::Key_Q),
        !mac,
    };
}

QString withShortcut(const QString& text, const QKeySequence& shortcut) {
    return text + QStringLiteral(" (") + shortcut.toString(QKeySequence::NativeText) +
           QStringLiteral(")");
}

QAction* addButtonAction(QMenu* menu, QPushButton* button, const QKeySequence& shortcut) {
    QAction* action = menu->addAction(button->text());
    action->setShortcut(shortcut);
    // Window-wide, so that the key works wherever the focus is in the window.
    action->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(action, &QAction::triggered, button, &QPushButton::click);
    button->setToolTip(withShortcut(button->text(), shortcut));
    return action;
}

namespace {

// Alt alone highlights the menu bar only where the style asks for it; Fusion, the style used
// where the desktop names none, does not.
class AltKeyStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override {
        if (hint == SH_MenuBar_AltKeyNavigation)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }
};

} // namespace

void enableMenuKeys(QMenuBar* menuBar, bool menuKey) {
    if (!menuBar->style()->styleHint(QStyle::SH_MenuBar_AltKeyNavigation, nullptr, menuBar)) {
        auto* style = new AltKeyStyle(QStyleFactory::create(menuBar->style()->name()));
        style->setParent(menuBar);
        menuBar->setStyle(style);
    }
    if (!menuKey)
        return;
    auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), menuBar->window());
    f10->setContext(Qt::WindowShortcut);
    QObject::connect(f10, &QShortcut::activated, menuBar, [menuBar] {
        const QList<QAction*> menus = menuBar->actions();
        if (!menus.isEmpty())
            menuBar->setActiveAction(menus.first());
    });
}

void setTabOrder(std::initializer_list<QWidget*> widgets) {
    QWidget* previous = nullptr;
    for (QWidget* widget : widgets) {
        if (previous)
            QWidget::setTabOrder(previous, widget);
        previous = widget;
    }
}

void WorkflowFocus::begin(QWidget* window, QWidget* origin) {
    window_ = window;
    origin_ = origin;
    movedTo_ = window ? window->focusWidget() : nullptr;
    running_ = true;
}

void WorkflowFocus::end(QWidget* fallback) {
    if (!running_ || !window_)
        return;
    running_ = false;
    QWidget* now = window_->focusWidget();
    // Moved by the user during the run: left where they put it.
    if (now != movedTo_.data() && now != origin_.data())
        return;
    auto takes = [](QWidget* widget) {
        return widget && widget->isEnabled() && widget->isVisible() &&
               (widget->focusPolicy() & Qt::TabFocus);
    };
    QWidget* target = takes(origin_) ? origin_.data() : fallback;
    if (takes(target))
        target->setFocus(Qt::OtherFocusReason);
}

} // namespace zuz
