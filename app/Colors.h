#pragma once

#include "app/Presentation.h"

#include <QColor>
#include <QPalette>

class QWidget;

namespace zuz {

// A palette whose window background is darker than mid-grey is a dark desktop.
bool isDarkPalette(const QPalette& palette);

// The system colours as Mac users see them, in the light or dark variant that fits `palette`;
// label colours come from the palette itself.
QColor resolveColor(ColorRole role, const QPalette& palette);
QColor resolveColor(ColorRole role);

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
