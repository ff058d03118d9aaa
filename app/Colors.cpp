#include "app/Colors.h"

#include <QApplication>
#include <QWidget>

namespace zuz {

namespace {

constexpr const char* textRoleProperty = "zuzTextColorRole";
constexpr const char* tintRoleProperty = "zuzTintColorRole";

QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(alpha);
    return color;
}

void applyTextColor(QWidget* widget, ColorRole role) {
    const QColor color = resolveColor(role, QApplication::palette(widget));
    QPalette palette = widget->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::WindowText, color);
        palette.setColor(group, QPalette::Text, color);
    }
    widget->setPalette(palette);
}

void applyTint(QWidget* button, ColorRole role) {
    const QColor color = resolveColor(role, QApplication::palette(button));
    QPalette palette = button->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Button, color);
        palette.setColor(group, QPalette::ButtonText, Qt::white);
    }
    // Disabled, the button looks like every other disabled button.
    const QPalette plain = QApplication::palette(button);
    palette.setColor(QPalette::Disabled, QPalette::Button,
                     plain.color(QPalette::Disabled, QPalette::Button));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText,
                     plain.color(QPalette::Disabled, QPalette::ButtonText));
    button->setPalette(palette);
}

} // namespace

bool isDarkPalette(const QPalette& palette) {
    return palette.color(QPalette::Active, QPalette::Window).lightness() < 128;
}

QColor resolveColor(ColorRole role, const QPalette& palette) {
    const bool dark = isDarkPalette(palette);
    switch (role) {
    case ColorRole::systemGreen:
        return dark ? QColor(0x30, 0xD1, 0x58) : QColor(0x34, 0xC7, 0x59);
    case ColorRole::systemOrange:
        return dark ? QColor(0xFF, 0x9F, 0x0A) : QColor(0xFF, 0x95, 0x00);
    case ColorRole::systemBlue:
        return dark ? QColor(0x0A, 0x84, 0xFF) : QColor(0x00, 0x7A, 0xFF);
    case ColorRole::label:
        return palette.color(QPalette::Active, QPalette::WindowText);
    case ColorRole::secondaryLabel:
        return withAlpha(palette.color(QPalette::Active, QPalette::WindowText), dark ? 0.55 : 0.5);
    }
    return palette.color(QPalette::Active, QPalette::WindowText);
}

QColor resolveColor(ColorRole role) {
    return resolveColor(role, QApplication::palette());
}

QColor separatorColor(const QPalette& palette) {
    return withAlpha(palette.color(QPalette::Active, QPalette::WindowText),
                     isDarkPalette(palette) ? 0.16 : 0.12);
}

void setTextColor(QWidget* widget, ColorRole role) {
    widget->setProperty(textRoleProperty, static_cast<int>(role));
    applyTextColor(widget, role);
}

std::optional<ColorRole> textColorRole(const QWidget* widget) {
    const QVariant value = widget->property(textRoleProperty);
    if (!value.isValid())
        return std::nullopt;
    return static_cast<ColorRole>(value.toInt());
}

void setTint(QWidget* button, ColorRole role) {
    button->setProperty(tintRoleProperty, static_cast<int>(role));
    applyTint(button, role);
}

void refreshNamedColors(QWidget* root) {
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* widget : widgets) {
        if (auto role = textColorRole(widget))
            applyTextColor(widget, *role);
        const QVariant tint = widget->property(tintRoleProperty);
        if (tint.isValid())
            applyTint(widget, static_cast<ColorRole>(tint.toInt()));
        widget->update();
    }
}

} // namespace zuz
