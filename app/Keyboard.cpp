#include "app/Keyboard.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QShortcut>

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

void enableMenuKeys(QMenuBar* menuBar, bool menuKey) {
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

namespace {

// The next (or previous) control after the focused one that Tab would stop at.
void moveFocus(QWidget* window, bool forward) {
    QWidget* start = window->focusWidget();
    if (!start)
        return;
    QWidget* candidate = start;
    do {
        candidate = forward ? candidate->nextInFocusChain() : candidate->previousInFocusChain();
        if (candidate->window() == window && candidate->isVisible() && candidate->isEnabled() &&
            (candidate->focusPolicy() & Qt::TabFocus) && !candidate->focusProxy()) {
            candidate->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return;
        }
    } while (candidate != start);
}

} // namespace

void enableControlTab(QWidget* window) {
    for (const bool forward : {true, false}) {
        auto* shortcut =
            new QShortcut(forward ? QKeySequence(Qt::CTRL | Qt::Key_Tab)
                                  : QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab),
                          window);
        shortcut->setContext(Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, window,
                         [window, forward] { moveFocus(window, forward); });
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
