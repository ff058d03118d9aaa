#pragma once

#include <QColor>
#include <QLabel>
#include <QProgressBar>
#include <QWidget>
#include <functional>

namespace zuz {

// A one-line label that cuts its text at the end with "…" when it does not fit. Its minimum
// width is small, so a long text never widens the window.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString& text = {}, QWidget* parent = nullptr);

    void setText(const QString& text);
    // The text as painted at the current width.
    QString shownText() const;

    QSize minimumSizeHint() const override;

signals:
    void textChanged(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A filled rounded rectangle with an optional hairline border; colours are taken from the
// palette at paint time so the box follows a change between light and dark.
class RoundedBox : public QWidget {
public:
    using ColorSource = std::function<QColor(const QPalette&)>;

    RoundedBox(ColorSource fill, ColorSource border, qreal radius, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ColorSource fill_;
    ColorSource border_;
    qreal radius_;
};

// A 2-pixel outline drawn over `target`'s edge while it has the keyboard focus, in
// `focusColor`; for the tables and the log, whose frames Fusion leaves unchanged on focus.
class FocusRing : public QWidget {
public:
    explicit FocusRing(QWidget* target);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* target_;
};

// A progress bar with a determinate range in real numbers and an indeterminate, animated mode
// that remembers the range it had.
class ProgressIndicator : public QProgressBar {
public:
    explicit ProgressIndicator(QWidget* parent = nullptr);

    void setIndeterminate(bool indeterminate);
    bool isIndeterminate() const { return indeterminate_; }
    void startAnimation();
    void stopAnimation();
    bool isAnimating() const { return animating_; }

    void setMinValue(double value);
    void setMaxValue(double value);
    double minValue() const { return minimum_; }
    double maxValue() const { return maximum_; }
    void setDoubleValue(double value);
    double doubleValue() const { return value_; }

private:
    void refresh();

    bool indeterminate_ = false;
    bool animating_ = false;
    double minimum_ = 0;
    double maximum_ = 100;
    double value_ = 0;
};

} // namespace zuz
