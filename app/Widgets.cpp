#include "app/Widgets.h"

#include "app/Colors.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <algorithm>
#include <cmath>

namespace zuz {

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setWordWrap(false);
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString& text) {
    QLabel::setText(text);
    emit textChanged(text);
}

QString ElidedLabel::shownText() const {
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

QSize ElidedLabel::minimumSizeHint() const {
    const QSize hint = QLabel::minimumSizeHint();
    return {std::min(hint.width(), fontMetrics().horizontalAdvance(QStringLiteral("W…"))),
            hint.height()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), int(alignment()) | Qt::TextSingleLine,
                          palette(), isEnabled(), shownText(), foregroundRole());
}

RoundedBox::RoundedBox(ColorSource fill, ColorSource border, qreal radius, QWidget* parent)
    : QWidget(parent), fill_(std::move(fill)), border_(std::move(border)), radius_(radius) {}

void RoundedBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(area, radius_, radius_);
    painter.fillPath(path, fill_(palette()));
    if (border_) {
        painter.setPen(QPen(border_(palette()), 1));
        painter.drawPath(path);
    }
}

FocusRing::FocusRing(QWidget* target) : QWidget(target), target_(target) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(target->rect());
    target->installEventFilter(this);
    raise();
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event) {
    if (watched == target_) {
        switch (event->type()) {
        case QEvent::Resize:
            setGeometry(target_->rect());
            break;
        case QEvent::Show:
        case QEvent::ChildAdded:
            raise();
            break;
        case QEvent::FocusIn:
        case QEvent::FocusOut:
            update();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FocusRing::paintEvent(QPaintEvent*) {
    if (!target_->hasFocus())
        return;
    QPainter painter(this);
    QPen pen(focusColor(palette()), 2);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
}

namespace {
// QProgressBar counts in integers; the real values are shown in hundredths.
constexpr double steps = 100;
int toSteps(double value) {
    return int(std::lround(value * steps));
}
} // namespace

ProgressIndicator::ProgressIndicator(QWidget* parent) : QProgressBar(parent) {
    setTextVisible(false);
    refresh();
}

void ProgressIndicator::setIndeterminate(bool indeterminate) {
    indeterminate_ = indeterminate;
    refresh();
}

void ProgressIndicator::startAnimation() {
    animating_ = true;
    refresh();
}

void ProgressIndicator::stopAnimation() {
    animating_ = false;
    refresh();
}

void ProgressIndicator::setMinValue(double value) {
    minimum_ = value;
    refresh();
}

void ProgressIndicator::setMaxValue(double value) {
    maximum_ = value;
    refresh();
}

void ProgressIndicator::setDoubleValue(double value) {
    value_ = value;
    refresh();
}

void ProgressIndicator::refresh() {
    if (indeterminate_) {
        // A busy bar animates by itself; a stopped indeterminate bar shows empty.
        if (animating_)
            setRange(0, 0);
        else {
            setRange(0, 1);
            setValue(0);
        }
        return;
    }
    setRange(toSteps(minimum_), toSteps(std::max(minimum_, maximum_)));
    setValue(toSteps(std::clamp(value_, minimum_, std::max(minimum_, maximum_))));
}

} // namespace zuz
