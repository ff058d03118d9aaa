#pragma once

#include "engine/PutBack.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <string>

class QAction;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace zuz {

// Asks the user to confirm a Put Back; true when they chose to put the files back.
using ConfirmPutBack =
    std::function<bool(QWidget* parent, const QString& message, const QString& informativeText)>;
// The question alert: "Cancel" (Escape, and the focus when it opens) and "Put Back".
bool confirmPutBackWithAlert(QWidget* parent, const QString& message,
                             const QString& informativeText);

// The window's Put Back Last Cleanup: a menu item and a button in the log's corner, enabled
// while the journal holds a cleanup with files still in the Trash; the confirmation; the run on
// the thread pool. The controller lends its busy flag and its ways of posting and reporting.
class PutBackFlow : public QObject {
public:
    struct Hooks {
        std::function<bool()> isBusy;
        // Runs a block on the thread pool; posts one to the main thread, in order.
        std::function<void(std::function<void()>)> inBackground;
        std::function<void(std::function<void()>)> post;
        // Main thread: the run begins, with this status line.
        std::function<void(const QString& status)> begin;
        // Main thread: the run is done; `lines` name the files not put back, `outcome` is the
        // sentence for the log and the status line.
        std::function<void(const QStringList& lines, const QString& outcome)> finished;
    };

    PutBackFlow(std::string home, QPlainTextEdit* log, Hooks hooks, QObject* parent);

    // The menu item, added to `menu`.
    QAction* addTo(QMenu* menu);
    QPushButton* button() const { return button_; }
    void setConfirm(ConfirmPutBack confirm) { confirm_ = std::move(confirm); }

    // Looks at the journal again, off the main thread, and enables the action when it holds
    // files to put back.
    void refresh();
    // The controller's busy flag changed.
    void updateEnabled();
    bool isAvailable() const { return available_; }

    // Asks, then puts back.
    void run();

private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void placeButton();

    const PutBack putBack_;
    QPlainTextEdit* log_;
    Hooks hooks_;
    ConfirmPutBack confirm_ = confirmPutBackWithAlert;
    QPushButton* button_ = nullptr;
    QPointer<QAction> action_;
    bool available_ = false;
    unsigned refreshes_ = 0; // the newest refresh's number: older answers are dropped
};

} // namespace zuz
