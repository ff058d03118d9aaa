#pragma once

#include "app/Presentation.h"

#include <QColor>
#include <QPalette>

class QWidget;

namespace zuz {

// A palette whose window background is darker than mid-grey is a dark desktop.
bool isDarkPalette(const QPalette& palette);

// The system colours as Mac users see them (the Linux profile uses darker shades on light
// palettes, so that every text stands at least 4.5:1), in the light or dark variant that fits
// `palette`; label colours come from the palette itself.
QColor resolveColor(ColorRole role, const QPalette& palette);
QColor resolveColor(ColorRole role);

// The fill of a button tinted with `role`, under white labels.
QColor tintColor(ColorRole role, const QPalette& palette);

// The outline of the focused control: at least 3:1 against the window and the fields.
QColor focusColor(const QPalette& palette);

// The contrast ratio of the accessibility guidelines: 1 (none) to 21 (black on white).
double contrastRatio(const QColor& a, const QColor& b);

// Thin separators and borders.
QColor separatorColor(const QPalette& palette);

// Gives a label's text a named colour. The role is remembered on the widget so that
// `refreshNamedColors` can follow a change of the desktop palette.
void setTextColor(QWidget* widget, ColorRole role);
std::optional<ColorRole> textColorRole(const QWidget* widget);
// Tints a push button with a named colour.
void setTint(QWidget* button, ColorRole role);
// Re-resolves every named colour below `root`.
void refreshNamedColors(QWidget* root);

} // namespace zuz
