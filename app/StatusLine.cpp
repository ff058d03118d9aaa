#include "app/StatusLine.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace zuz {

namespace {

class StatusLineAccessible : public QAccessibleWidget {
public:
    explicit StatusLineAccessible(QWidget* widget)
        : QAccessibleWidget(widget, QAccessible::StatusBar) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return static_cast<StatusLine*>(widget())->text();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* statusLineFactory(const QString& className, QObject* object) {
    if (className == QLatin1String(StatusLine::staticMetaObject.className()) && object &&
        object->isWidgetType())
        return new StatusLineAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

} // namespace

StatusLine::StatusLine(const QString& text, QWidget* parent) : ElidedLabel(text, parent) {
    // QLabel raises the name-changed event of each new text itself.
    installStatusLineAccessible();
}

void installStatusLineAccessible() {
    static const bool installed = [] {
        QAccessible::installFactory(statusLineFactory);
        return true;
    }();
    (void)installed;
}

} // namespace zuz
