#pragma once

#include "platform/Profile.h"

#include <QKeySequence>
#include <QPointer>
#include <initializer_list>

class QAction;
class QMenu;
class QMenuBar;
class QPushButton;
class QWidget;

namespace zuz {

// The keys of the window's commands. Move to Trash... is Delete as in GNOME Files and Dolphin,
// Cmd+Delete as in Finder (Qt's Ctrl is the Mac's Cmd, and the Mac's Delete key is Backspace).
struct WindowShortcuts {
    QKeySequence scan;
    QKeySequence refreshHealth;
    QKeySequence moveToTrash;
    QKeySequence copyReport;
    QKeySequence quit;
    // F10 opens the first menu, as on GNOME and KDE desktops.
    bool menuKey;
};

WindowShortcuts windowShortcuts(platform::Profile profile = platform::buildProfile());

// An item of `menu` that presses `button`, so that the key and the menu run exactly what a click
// runs; the button's tool tip names the key.
QAction* addButtonAction(QMenu* menu, QPushButton* button, const QKeySequence& shortcut);

// "Scan (Ctrl+R)", in the platform's own spelling of the key.
QString withShortcut(const QString& text, const QKeySequence& shortcut);

// Where `menuKey` says so, F10 opens the first menu. (Alt alone, and Alt with a menu's underlined
// letter, are Qt's own: the menu titles carry the letters.)
void enableMenuKeys(QMenuBar* menuBar, bool menuKey);

// Tab moves through `widgets` in the order given.
void setTabOrder(std::initializer_list<QWidget*> widgets);

// Ctrl+Tab and Ctrl+Shift+Tab move the focus along the same order in `window`, from any control,
// as in every Qt and GTK window (the tables and the log would otherwise keep them).
void enableControlTab(QWidget* window);

// Where the keyboard focus goes back to when a run ends. Its controls are disabled while it
// runs, and Qt moves the focus off a control that is disabled; when the run ends, the focus goes
// back to where it was, unless the user has put it elsewhere in the meantime.
class WorkflowFocus {
public:
    // `origin` had the focus before `window`'s controls were disabled.
    void begin(QWidget* window, QWidget* origin);
    // After the controls are enabled again; `fallback` takes the focus when the origin cannot.
    void end(QWidget* fallback);

private:
    QPointer<QWidget> window_;
    QPointer<QWidget> origin_;
    QPointer<QWidget> movedTo_;
    bool running_ = false;
};

} // namespace zuz
