#include "app/ScreenFit.h"

#include <QEvent>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>
#include <QScrollArea>
#include <QWindow>
#include <algorithm>

namespace zuz {

QSize minimumWindowSize(QSize wanted, QRect available, QMargins frame) {
    const QSize room(available.width() - frame.left() - frame.right(),
                     available.height() - frame.top() - frame.bottom());
    return wanted.boundedTo(room.expandedTo(QSize(1, 1)));
}

QRect openingGeometry(QSize size, QRect available, QMargins frame) {
    const QSize fitted = minimumWindowSize(size, available, frame);
    const QSize outer(fitted.width() + frame.left() + frame.right(),
                      fitted.height() + frame.top() + frame.bottom());
    QPoint corner = available.center() - QPoint(outer.width() / 2, outer.height() / 2);
    corner.setX(std::max(corner.x(), available.left()));
    corner.setY(std::max(corner.y(), available.top()));
    return QRect(corner + QPoint(frame.left(), frame.top()), fitted);
}

QScrollArea* scrollingColumn(QWidget* column) {
    auto* area = new QScrollArea;
    area->setObjectName("contentScrollArea");
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setWidget(column);
    // The scroll area itself takes no focus: Tab goes straight to the column's controls.
    area->setFocusPolicy(Qt::NoFocus);
    return area;
}

namespace {

// Follows the window's screen and frame. The frame is known only once the window manager has
// framed the window, after it is shown; until it is, the fit is redone as it changes.
class ScreenKeeper : public QObject {
public:
    ScreenKeeper(QMainWindow* window, QSize content, QSize opening)
        : QObject(window), window_(window), content_(content), opening_(opening) {
        window->installEventFilter(this);
        fit();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_) {
            switch (event->type()) {
            case QEvent::Show:
                if (QWindow* handle = window_->windowHandle(); handle && !screenWatched_) {
                    screenWatched_ = true;
                    connect(handle, &QWindow::screenChanged, this, [this] { fit(); });
                }
                fit();
                break;
            case QEvent::Move:
            case QEvent::Resize:
                if (frame() != usedFrame_)
                    fit();
                break;
            default:
                break;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QMargins frame() const {
        const QRect outer = window_->frameGeometry();
        const QRect inner = window_->geometry();
        return {inner.left() - outer.left(), inner.top() - outer.top(),
                outer.right() - inner.right(), outer.bottom() - inner.bottom()};
    }

    void fit() {
        QScreen* screen = window_->screen();
        if (!screen)
            return;
        const QRect available = screen->availableGeometry();
        const QMargins margins = frame();
        usedFrame_ = margins;
        QMenuBar* menu = window_->menuBar();
        const int menuHeight = menu && !menu->isNativeMenuBar() ? menu->sizeHint().height() : 0;
        const QSize withMenu(0, menuHeight);
        window_->setMinimumSize(minimumWindowSize(content_ + withMenu, available, margins));
        if (!placed_) {
            window_->setGeometry(openingGeometry(opening_ + withMenu, available, margins));
            placed_ = window_->isVisible();
            return;
        }
        // Once placed, only a window that no longer fits is brought back inside.
        const QSize room = minimumWindowSize(window_->size(), available, margins);
        if (room != window_->size())
            window_->resize(room);
        const QRect outer = window_->frameGeometry();
        if (!available.contains(outer)) {
            QPoint corner = outer.topLeft();
            corner.setX(
                std::clamp(corner.x(), available.left(),
                           std::max(available.left(), available.right() - outer.width() + 1)));
            corner.setY(
                std::clamp(corner.y(), available.top(),
                           std::max(available.top(), available.bottom() - outer.height() + 1)));
            if (corner != outer.topLeft())
                window_->move(corner);
        }
    }

    QMainWindow* window_;
    const QSize content_;
    const QSize opening_;
    QMargins usedFrame_;
    bool placed_ = false;
    bool screenWatched_ = false;
};

} // namespace

void keepOnScreen(QMainWindow* window, QSize content, QSize opening) {
    new ScreenKeeper(window, content, opening);
}

} // namespace zuz
