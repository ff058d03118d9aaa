#pragma once

#include <QTableView>

namespace zuz {

// A table whose check box cells tell assistive technology (AT-SPI on Linux) what they really
// are: a greyed-out box is reported disabled and offers no toggle action, and the toggle of an
// enabled one flips its tick through the model, as a click does. Qt's own item-view accessible
// reports every cell enabled and answers "toggle" by selecting the row.
class CheckTableView : public QTableView {
    Q_OBJECT
public:
    using QTableView::QTableView;
};

// Registers the accessible of CheckTableView with Qt; safe to call more than once.
void installCheckTableAccessible();

} // namespace zuz
