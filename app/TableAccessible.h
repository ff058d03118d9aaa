#pragma once

#include <QTableView>

namespace zuz {

// A table whose check box cells tell assistive technology (AT-SPI on Linux) what they really
// are: a greyed-out box is reported disabled and offers no toggle action, and the toggle of an
// enabled one flips its tick through the model, as a click does. Qt's own item-view accessible
// reports every cell enabled and answers "toggle" by selecting the row; cells without a check
// box offer no action at all.
//
// From the keyboard (app/CheckTableView.cpp): Tab leaves the table and the arrows move from row to
// row, each row reachable, even one whose box is greyed out; Space flips the focused row's box
// through the same route as a click; the focused row is outlined.
class CheckTableView : public QTableView {
    Q_OBJECT
public:
    explicit CheckTableView(QWidget* parent = nullptr);

    // The last column takes the width left over, but never less than its widest text: a narrow
    // table scrolls sideways instead of cutting the text.
    void setLastColumnFitsText(bool fits);

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void updateGeometries() override;

private:
    void fitLastColumn();

    // The cell of `row` that takes the cursor: the current column when enabled there, else the
    // first enabled one.
    QModelIndex cursorCell(int row) const;

    bool lastColumnFitsText_ = false;
    bool fitting_ = false;
};

// Registers the accessible of CheckTableView with Qt; safe to call more than once.
void installCheckTableAccessible();

} // namespace zuz
