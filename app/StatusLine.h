#pragma once

#include "app/Widgets.h"

namespace zuz {

// The window's status line. Assistive technology knows it as the window's status bar (the
// AT-SPI role "status bar"), whose changes a screen reader reads out as they come; each new text
// raises one name-changed event.
class StatusLine : public ElidedLabel {
    Q_OBJECT
public:
    explicit StatusLine(const QString& text = {}, QWidget* parent = nullptr);
};

// Registers the accessible of StatusLine with Qt; safe to call more than once.
void installStatusLineAccessible();

} // namespace zuz
