#include "app/TableAccessible.h"

#include <QAbstractItemDelegate>
#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <algorithm>

namespace zuz {

CheckTableView::CheckTableView(QWidget* parent) : QTableView(parent) {
    setTabKeyNavigation(false);
}

void CheckTableView::setLastColumnFitsText(bool fits) {
    lastColumnFitsText_ = fits;
    horizontalHeader()->setStretchLastSection(!fits);
    setHorizontalScrollBarPolicy(fits ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    fitLastColumn();
}

void CheckTableView::updateGeometries() {
    fitLastColumn();
    QTableView::updateGeometries();
}

void CheckTableView::fitLastColumn() {
    QAbstractItemModel* items = model();
    if (!lastColumnFitsText_ || fitting_ || !items || items->columnCount(rootIndex()) == 0)
        return;
    fitting_ = true;
    QHeaderView* header = horizontalHeader();
    const int last = items->columnCount(rootIndex()) - 1;
    int others = 0;
    for (int column = 0; column < last; ++column)
        others += header->sectionSize(column);
    const int wanted = std::max(viewport()->width() - others, sizeHintForColumn(last));
    if (header->sectionSize(last) != wanted)
        header->resizeSection(last, wanted);
    fitting_ = false;
}

QModelIndex CheckTableView::cursorCell(int row) const {
    QAbstractItemModel* items = model();
    if (!items || row < 0 || row >= items->rowCount(rootIndex()))
        return {};
    const int preferred = std::max(0, currentIndex().column());
    const QModelIndex wanted = items->index(row, preferred, rootIndex());
    if (wanted.flags().testFlag(Qt::ItemIsEnabled))
        return wanted;
    for (int column = 0; column < items->columnCount(rootIndex()); ++column) {
        const QModelIndex cell = items->index(row, column, rootIndex());
        if (cell.flags().testFlag(Qt::ItemIsEnabled))
            return cell;
    }
    return {};
}

QModelIndex CheckTableView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) {
    // Qt's own moves skip a row whose cell in the current column is disabled.
    QAbstractItemModel* items = model();
    const int rows = items ? items->rowCount(rootIndex()) : 0;
    if (rows == 0)
        return {};
    const int row = currentIndex().isValid() ? currentIndex().row() : -1;
    const int page = std::max(1, viewport()->height() / std::max(1, rowHeight(0)) - 1);
    switch (cursorAction) {
    case MoveUp:
        return cursorCell(std::max(0, row - 1));
    case MoveDown:
        return cursorCell(std::min(rows - 1, row + 1));
    case MovePageUp:
        return cursorCell(std::max(0, row - page));
    case MovePageDown:
        return cursorCell(std::min(rows - 1, row + page));
    case MoveHome:
        if (!modifiers.testFlag(Qt::ControlModifier))
            break;
        return cursorCell(0);
    case MoveEnd:
        if (!modifiers.testFlag(Qt::ControlModifier))
            break;
        return cursorCell(rows - 1);
    default:
        break;
    }
    return QTableView::moveCursor(cursorAction, modifiers);
}

void CheckTableView::keyPressEvent(QKeyEvent* event) {
    const bool space = event->key() == Qt::Key_Space || event->key() == Qt::Key_Select;
    if (space && !(event->modifiers() & ~Qt::KeypadModifier) && model() &&
        currentIndex().isValid()) {
        // The focused row's check box, flipped by its delegate as a click on it is.
        for (int column = 0; column < model()->columnCount(rootIndex()); ++column) {
            const QModelIndex box = model()->index(currentIndex().row(), column, rootIndex());
            if (!box.flags().testFlag(Qt::ItemIsUserCheckable))
                continue;
            QStyleOptionViewItem option;
            initViewItemOption(&option);
            option.rect = visualRect(box);
            QAbstractItemDelegate* delegate = itemDelegateForIndex(box);
            if (delegate)
                delegate->editorEvent(event, model(), option, box);
            // A greyed-out box stays as it is, and Space does nothing else here.
            event->accept();
            return;
        }
    }
    QTableView::keyPressEvent(event);
}

void CheckTableView::focusInEvent(QFocusEvent* event) {
    // Arriving from the keyboard, the cursor is on a row at once, and that row is selected, so
    // that what Space acts on is what is outlined.
    if (event->reason() != Qt::MouseFocusReason && selectionModel() && model()) {
        QModelIndex cell = currentIndex();
        if (!cell.isValid())
            cell = cursorCell(0);
        if (cell.isValid())
            selectionModel()->setCurrentIndex(cell, QItemSelectionModel::ClearAndSelect |
                                                        QItemSelectionModel::Rows);
    }
    QTableView::focusInEvent(event);
    viewport()->update();
}

void CheckTableView::focusOutEvent(QFocusEvent* event) {
    QTableView::focusOutEvent(event);
    viewport()->update();
}

void CheckTableView::paintEvent(QPaintEvent* event) {
    QTableView::paintEvent(event);
    if (!hasFocus() || !currentIndex().isValid())
        return;
    // The focused row outlined in the text colour, which stands apart from the table and from
    // the selection alike; Fusion draws no focus on an item view's cells.
    const QModelIndex first = model()->index(currentIndex().row(), 0, rootIndex());
    QRect row = visualRect(first);
    row.setLeft(0);
    row.setRight(viewport()->width() - 1);
    QPainter painter(viewport());
    QPen pen(palette().color(QPalette::Active, QPalette::Text), 2);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(row).adjusted(1, 1, -1, -1));
}

} // namespace zuz
