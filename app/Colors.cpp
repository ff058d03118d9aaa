#include "app/Colors.h"

#include "platform/Profile.h"

#include <QApplication>
#include <QWidget>
#include <algorithm>
#include <cmath>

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
    const QColor color = tintColor(role, QApplication::palette(button));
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

namespace {

// The Linux profile's own shades: the Mac's system colours are made for the Mac's backgrounds,
// and on the desktop palettes of Linux the green, orange and the light blue fall short of 4.5:1
// as text (the Mac adapts its own colours itself).
std::optional<QColor> linuxColor(ColorRole role, const QPalette& palette) {
    const bool dark = isDarkPalette(palette);
    switch (role) {
    case ColorRole::systemGreen:
        return dark ? QColor(0x30, 0xD1, 0x58) : QColor(0x16, 0x75, 0x2F);
    case ColorRole::systemOrange:
        return dark ? QColor(0xFF, 0x9F, 0x0A) : QColor(0xA8, 0x4B, 0x00);
    case ColorRole::systemBlue:
        return dark ? QColor(0x4D, 0xA3, 0xFF) : QColor(0x00, 0x62, 0xCC);
    case ColorRole::secondaryLabel:
        return withAlpha(palette.color(QPalette::Active, QPalette::WindowText), 0.62);
    case ColorRole::label:
        break;
    }
    return std::nullopt;
}

bool linuxShades() {
    return platform::buildProfile() == platform::Profile::linuxOS;
}

double luminance(const QColor& color) {
    auto channel = [](double c) {
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) +
           0.0722 * channel(color.blueF());
}

} // namespace

double contrastRatio(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor tintColor(ColorRole role, const QPalette& palette) {
    // White labels on the filled button: the Linux blue is dark enough for them on either palette.
    if (linuxShades() && role == ColorRole::systemBlue)
        return QColor(0x00, 0x62, 0xCC);
    return resolveColor(role, palette);
}

QColor focusColor(const QPalette& palette) {
    // The selection colour of the desktop, moved towards the text colour until it stands at
    // least 3:1 against the window, the fields it outlines and the frame it is drawn over (the
    // window colour, darker, as Fusion draws frames).
    const QColor text = palette.color(QPalette::Active, QPalette::Text);
    const QColor window = palette.color(QPalette::Active, QPalette::Window);
    const QColor base = palette.color(QPalette::Active, QPalette::Base);
    const QColor frame = window.darker(140);
    QColor color = palette.color(QPalette::Active, QPalette::Highlight);
    for (int step = 1; step <= 10; ++step) {
        if (contrastRatio(color, window) >= 3.2 && contrastRatio(color, base) >= 3.2 &&
            contrastRatio(color, frame) >= 3.2)
            break;
        const QColor start = palette.color(QPalette::Active, QPalette::Highlight);
        const double t = step / 10.0;
        color = QColor::fromRgbF(start.redF() + (text.redF() - start.redF()) * t,
                                 start.greenF() + (text.greenF() - start.greenF()) * t,
                                 start.blueF() + (text.blueF() - start.blueF()) * t);
    }
    return color;
}

QColor resolveColor(ColorRole role, const QPalette& palette) {
    if (linuxShades()) {
        if (std::optional<QColor> color = linuxColor(role, palette))
            return *color;
    }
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
