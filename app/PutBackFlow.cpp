#include "app/PutBackFlow.h"

#include <QAction>
#include <QEvent>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>

namespace zuz {
namespace {

QString qtext(const std::string& text) {
    return QString::fromStdString(text);
}

constexpr int cornerMargin = 4;

} // namespace

bool confirmPutBackWithAlert(QWidget* parent, const QString& message,
                             const QString& informativeText) {
    QMessageBox alert(QMessageBox::Question, QStringLiteral("Put Back Last Cleanup"), message,
                      QMessageBox::NoButton, parent);
    alert.setInformativeText(informativeText);
    QPushButton* cancel = alert.addButton(QMessageBox::Cancel);
    QPushButton* putBack = alert.addButton(QStringLiteral("Put Back"), QMessageBox::AcceptRole);
    alert.setDefaultButton(cancel);
    alert.setEscapeButton(cancel);
    alert.exec();
    return alert.clickedButton() == putBack;
}

PutBackFlow::PutBackFlow(std::string home, QPlainTextEdit* log, Hooks hooks, QObject* parent)
    : QObject(parent), putBack_(std::move(home)), log_(log), hooks_(std::move(hooks)) {
    // In the log's corner, over its lower right edge: the log is where the outcome appears.
    button_ = new QPushButton(QStringLiteral("Put Back..."), log_);
    button_->setObjectName("putBackButton");
    button_->setAccessibleName(QStringLiteral("Put Back Last Cleanup"));
    button_->setToolTip(QStringLiteral("Put the files of the last cleanup back in their places"));
    button_->setEnabled(false);
    connect(button_, &QPushButton::clicked, this, &PutBackFlow::run);
    log_->installEventFilter(this);
    placeButton();
}

QAction* PutBackFlow::addTo(QMenu* menu) {
    action_ = menu->addAction(QStringLiteral("Put Back Last Cleanup..."));
    action_->setObjectName("putBackAction");
    action_->setEnabled(button_->isEnabled());
    connect(action_, &QAction::triggered, this, &PutBackFlow::run);
    return action_;
}

bool PutBackFlow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == log_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show ||
                            event->type() == QEvent::LayoutRequest))
        placeButton();
    return QObject::eventFilter(watched, event);
}

void PutBackFlow::placeButton() {
    button_->adjustSize();
    const QScrollBar* bar = log_->verticalScrollBar();
    const int scrollWidth = bar && bar->isVisible() ? bar->width() : 0;
    button_->move(log_->width() - button_->width() - scrollWidth - cornerMargin,
                  log_->height() - button_->height() - cornerMargin);
    button_->raise();
}

void PutBackFlow::updateEnabled() {
    const bool enabled = available_ && !(hooks_.isBusy && hooks_.isBusy());
    button_->setEnabled(enabled);
    if (action_)
        action_->setEnabled(enabled);
}

void PutBackFlow::refresh() {
    const unsigned number = ++refreshes_;
    QPointer<PutBackFlow> self(this);
    hooks_.inBackground([this, self, number] {
        const bool available = putBack_.plan().has_value();
        hooks_.post([self, number, available] {
            if (!self || number != self->refreshes_)
                return;
            self->available_ = available;
            self->updateEnabled();
        });
    });
}

void PutBackFlow::run() {
    if (hooks_.isBusy && hooks_.isBusy())
        return;
    const auto plan = putBack_.plan();
    if (!plan) {
        available_ = false;
        updateEnabled();
        hooks_.finished({}, QStringLiteral("Nothing to put back."));
        return;
    }
    const QString caches = qtext(putBackCachesText(*plan));
    if (!confirm_(log_->window(), qtext(putBackQuestion(*plan)),
                  QStringLiteral("From ") + caches +
                      QStringLiteral(". Files that are no longer in the Trash, or whose names "
                                     "are taken again, stay as they are.")))
        return;
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    hooks_.begin(QStringLiteral("Putting back %1 %2...")
                     .arg(english.toString(qlonglong(plan->files)),
                          plan->files == 1 ? QStringLiteral("file") : QStringLiteral("files")));
    hooks_.inBackground([this] {
        const PutBackResult result = putBack_.run();
        QStringList lines;
        for (const NotPutBack& entry : result.notPutBack)
            lines << qtext(notPutBackText(entry));
        const QString outcome = qtext(putBackOutcomeText(result));
        hooks_.post([this, lines, outcome] {
            hooks_.finished(lines, outcome);
            refresh();
        });
    });
}

} // namespace zuz
