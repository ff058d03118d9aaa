/*
 * Describes a table with check boxes to assistive technology through Qt's accessibility
 * interfaces. Qt gets a CheckTableAccessible for the view from checkTableFactory; that object
 * creates cell and title entries on demand, registers them with QAccessible and caches their ids.
 * An entry keeps a view pointer and a position, and reads texts, states and rectangles from the
 * view and model when asked. The cached ids hold for one table shape, so a changed row or column
 * count, or a reported model change, deletes them all. Installation has to come before Qt first
 * asks for the view's interface, because Qt caches that per object.
 */
#include "app/TableAccessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QHeaderView>
#include <QPointer>

namespace zuz {

namespace {

// What every entry of the table without children of its own shares: it belongs to the view's
// window and answers to the view's accessible as its parent; its text is read only.
class TableLeaf : public QAccessibleInterface {
public:
    explicit TableLeaf(QTableView* view) : view_(view) {}

    // No QObject stands behind an entry, so Qt cannot tie its lifetime to one; the table has to
    // delete it by id.
    QObject* object() const override { return nullptr; }
    // The guarded pointer turns null when the view is destroyed, and an entry that outlives the
    // view then answers with nothing.
    QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override {
        return view_ ? QAccessible::queryAccessibleInterface(view_.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    void setText(QAccessible::Text, const QString&) override {}

protected:
    QPointer<QTableView> view_;
};

// One cell, read live from the view and its model: it holds a position, not an index, so a
// reset model never leaves it pointing at a stale row.
class CheckTableCell : public TableLeaf,
                       public QAccessibleTableCellInterface,
                       public QAccessibleActionInterface {
public:
    CheckTableCell(QTableView* view, int row, int column)
        : TableLeaf(view), row_(row), column_(column) {}

    bool isValid() const override { return index().isValid(); }
    QAccessibleInterface* focusChild() const override { return nullptr; }

    QString text(QAccessible::Text t) const override {
        const QModelIndex cell = index();
        if (!cell.isValid())
            return {};
        switch (t) {
        case QAccessible::Name: {
            const QString name = cell.data(Qt::AccessibleTextRole).toString();
            // The model's accessible text wins; the displayed text steps in when that is empty, as
            // for a cell that sets no special name.
            return name.isEmpty() ? cell.data(Qt::DisplayRole).toString() : name;
        }
        case QAccessible::Description:
            return cell.data(Qt::AccessibleDescriptionRole).toString();
        default:
            return {};
        }
    }

    QRect rect() const override {
        const QModelIndex cell = index();
        if (!cell.isValid())
            return {};
        // visualRect is relative to the viewport, so the viewport has to do the mapping. Mapping
        // from the view itself would be off by the size of visible headers.
        const QRect local = view_->visualRect(cell);
        return QRect(view_->viewport()->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override {
        return checkable() ? QAccessible::CheckBox : QAccessible::Cell;
    }

    QAccessible::State state() const override {
        QAccessible::State st;
        const QModelIndex cell = index();
        // Returns early, since the flags and rectangle below mean nothing without a valid index.
        if (!cell.isValid()) {
            st.invalid = true;
            return st;
        }
        const Qt::ItemFlags flags = cell.flags();
        if (!enabled())
            st.disabled = true;
        if (checkable()) {
            st.checkable = true;
            // A partially checked box is reported as not checked, the same reading that doAction
            // uses.
            st.checked = cell.data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked;
        }
        if (flags.testFlag(Qt::ItemIsSelectable)) {
            st.selectable = true;
            st.focusable = true;
            st.selected = isSelected();
        }
        // Focus follows the current index, which is separate from the selection: a cell can be
        // current without being selected, and the other way round.
        if (view_->selectionModel() && view_->selectionModel()->currentIndex() == cell)
            st.focused = true;
        // Partly visible cells count as visible. In a viewport 300 pixels high, a row starting at
        // 290 still intersects, while one starting at 310 is invisible.
        if (!view_->viewport()->rect().intersects(view_->visualRect(cell)))
            st.invisible = true;
        return st;
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        // The casts are needed because of the multiple inheritance: each interface base has its
        // own address within the object, and a void pointer cannot be adjusted later.
        if (type == QAccessible::TableCellInterface)
            return static_cast<QAccessibleTableCellInterface*>(this);
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    // Table cell
    bool isSelected() const override {
        return view_ && view_->selectionModel() && view_->selectionModel()->isSelected(index());
    }
    QList<QAccessibleInterface*> columnHeaderCells() const override {
        QAccessibleInterface* table = parent();
        // parent() is null once the view is gone, so this test also guards the uses of view_ that
        // follow.
        if (!table || view_->horizontalHeader()->isHidden())
            return {};
        // The first row of the table's children holds the column titles.
        const int offset = view_->verticalHeader()->isHidden() ? 0 : 1;
        // Column titles fill the first row of children, after the corner if there is one. Column 2
        // is child 2 without row titles and child 3 with them.
        if (QAccessibleInterface* title = table->child(column_ + offset))
            return {title};
        return {};
    }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return column_; }
    int rowIndex() const override { return row_; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

    // Actions: only a check box that a click would flip can be toggled.
    QStringList actionNames() const override {
        if (checkable() && enabled())
            return {toggleAction()};
        return {};
    }
    void doAction(const QString& actionName) override {
        // Checked again here, because the cell may have changed since the client asked for the
        // action names.
        if (actionName != toggleAction() || !checkable() || !enabled())
            return;
        const QModelIndex cell = index();
        const bool on = cell.data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked;
        // Going through the model's setData lets the model accept or refuse the change and tell
        // its views. A partially checked box becomes checked.
        view_->model()->setData(cell, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QModelIndex index() const {
        if (!view_ || !view_->model())
            return {};
        // Looked up afresh on each call and never stored, as a plain QModelIndex may be stale
        // after the model changes. The view's root index is the parent, so rows count from what
        // the view shows.
        return view_->model()->index(row_, column_, view_->rootIndex());
    }
    bool checkable() const {
        const QModelIndex cell = index();
        // Both are required: the flag alone draws no box when the model gives no check state, and
        // a state without the flag cannot be toggled by the user.
        return cell.isValid() && cell.flags().testFlag(Qt::ItemIsUserCheckable) &&
               cell.data(Qt::CheckStateRole).isValid();
    }
    bool enabled() const {
        const QModelIndex cell = index();
        // A disabled view disables its cells, whatever the model's flags say.
        return cell.isValid() && view_->isEnabled() && cell.flags().testFlag(Qt::ItemIsEnabled);
    }

    const int row_;
    const int column_;
};

// A column or row title, as Qt's own table lists them before the cells.
class HeaderCell : public TableLeaf {
public:
    HeaderCell(QTableView* view, Qt::Orientation orientation, int section)
        : TableLeaf(view), orientation_(orientation), section_(section) {}

    bool isValid() const override { return header() && view_->model(); }
    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Name || !isValid())
            return {};
        return view_->model()->headerData(section_, orientation_).toString();
    }
    QRect rect() const override {
        QHeaderView* h = header();
        if (!h)
            return {};
        // The position already accounts for scrolling, so it is relative to the header's own
        // viewport, which also does the mapping below.
        const int position = h->sectionViewportPosition(section_);
        const int size = h->sectionSize(section_);
        // A column title spans its section across and the header's full height; a row title spans
        // the header's full width and its section down.
        const QRect local = orientation_ == Qt::Horizontal ? QRect(position, 0, size, h->height())
                                                           : QRect(0, position, h->width(), size);
        return QRect(h->viewport()->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override {
        return orientation_ == Qt::Horizontal ? QAccessible::ColumnHeader : QAccessible::RowHeader;
    }
    QAccessible::State state() const override {
        QAccessible::State st;
        if (!isValid())
            st.invalid = true;
        return st;
    }
    Qt::Orientation orientation() const { return orientation_; }
    int section() const { return section_; }

private:
    QHeaderView* header() const {
        if (!view_)
            return nullptr;
        return orientation_ == Qt::Horizontal ? view_->horizontalHeader() : view_->verticalHeader();
    }

    const Qt::Orientation orientation_;
    const int section_;
};

// The interface of the view itself. It owns the entries it hands out: callers get plain pointers
// that stay good only until forgetCells runs or the table's interface is destroyed.
class CheckTableAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit CheckTableAccessible(QWidget* widget)
        : QAccessibleWidget(widget, QAccessible::Table) {}
    ~CheckTableAccessible() override {
        for (auto* ids : {&cells_, &columnTitles_, &rowTitles_}) {
            // Deleting by id removes the entry from QAccessible's registry and frees the object,
            // so no separate delete may follow.
            for (QAccessible::Id id : *ids)
                QAccessible::deleteAccessibleInterface(id);
        }
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface*>(this);
        // Requests for other interfaces have to reach the base class, or the widget would lose
        // what it offers there.
        return QAccessibleWidget::interface_cast(type);
    }

    // Children as Qt's own table numbers them (the item view's focus and selection events use
    // that numbering): a first row of column titles when the horizontal header shows, a first
    // column of row titles when the vertical one does, then the cells, row by row.
    int childCount() const override {
        // The corner counts as a child although child() gives null for it. Three rows and four
        // columns with only the column titles showing make (3 + 1) * 4 = 16.
        return (rowCount() + headerRows()) * (columnCount() + headerColumns());
    }
    QAccessibleInterface* child(int index) const override {
        const int width = columnCount() + headerColumns();
        // A width of zero must be caught before the divisions below.
        if (index < 0 || width == 0 || index >= childCount())
            return nullptr;
        // With both headers and four columns the width is 5. Index 7 gives row 7 / 5 - 1 = 0 and
        // column 7 % 5 - 1 = 1, a cell; index 3 gives row -1 and column 2, a column title.
        const int row = index / width - headerRows();
        const int column = index % width - headerColumns();
        if (row < 0 && column < 0)
            return nullptr; // the corner between the two headers
        if (row < 0)
            return headerAt(Qt::Horizontal, column);
        if (column < 0)
            return headerAt(Qt::Vertical, row);
        return cellAt(row, column);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!child || !child->isValid())
            return -1;
        const int width = columnCount() + headerColumns();
        // The inverse of child(), and the two must change together. In the table of width 5, cell
        // (0, 1) goes back to (0 + 1) * 5 + 1 + 1 = 7.
        if (const auto* cell = dynamic_cast<const CheckTableCell*>(child))
            return (cell->rowIndex() + headerRows()) * width + cell->columnIndex() +
                   headerColumns();
        if (const auto* title = dynamic_cast<const HeaderCell*>(child)) {
            // A title whose header has since been hidden has no place in the numbering and gets
            // -1.
            if (title->orientation() == Qt::Horizontal)
                return headerRows() ? title->section() + headerColumns() : -1;
            return headerColumns() ? (title->section() + headerRows()) * width : -1;
        }
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        QTableView* table = view();
        // Clients ask in screen coordinates, while indexAt expects viewport coordinates.
        const QPoint local = table->viewport()->mapFromGlobal(QPoint(x, y));
        const QModelIndex index = table->indexAt(local);
        if (!index.isValid())
            return nullptr;
        return cellAt(index.row(), index.column());
    }

    // Table
    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override {
        if (row < 0 || column < 0 || row >= rowCount() || column >= columnCount())
            return nullptr;
        // The key is unique only for a fixed column count: 9 is cell (2, 1) with four columns but
        // (3, 0) with three. The shape therefore has to be compared before the cache is searched.
        const int key = row * columnCount() + column;
        // Keyed by position within the current shape; a new shape starts afresh.
        if (shape_ != QSize(columnCount(), rowCount()))
            forgetCells();
        if (auto found = cells_.constFind(key); found != cells_.constEnd())
            return QAccessible::accessibleInterface(*found);
        auto* cell = new CheckTableCell(view(), row, column);
        // Registration hands the object to QAccessible, which is why only the id is kept here.
        cells_.insert(key, QAccessible::registerAccessibleInterface(cell));
        return cell;
    }
    int columnCount() const override {
        QAbstractItemModel* model = view()->model();
        return model ? model->columnCount(view()->rootIndex()) : 0;
    }
    int rowCount() const override {
        QAbstractItemModel* model = view()->model();
        // Counts rows below the view's root index; a view without a model is an empty table.
        return model ? model->rowCount(view()->rootIndex()) : 0;
    }
    QString columnDescription(int column) const override {
        QAbstractItemModel* model = view()->model();
        return model ? model->headerData(column, Qt::Horizontal).toString() : QString();
    }
    QString rowDescription(int) const override { return {}; }
    int selectedCellCount() const override {
        return view()->selectionModel() ? int(view()->selectionModel()->selectedIndexes().size())
                                        : 0;
    }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return int(selectedRows().size()); }
    QList<QAccessibleInterface*> selectedCells() const override {
        QList<QAccessibleInterface*> cells;
        if (view()->selectionModel()) {
            for (const QModelIndex& index : view()->selectionModel()->selectedIndexes())
                cells << cellAt(index.row(), index.column());
        }
        return cells;
    }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override {
        QList<int> rows;
        if (view()->selectionModel()) {
            // selectedRows lists only rows selected across all columns, so single selected cells
            // add nothing here.
            for (const QModelIndex& index : view()->selectionModel()->selectedRows())
                rows << index.row();
        }
        return rows;
    }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override {
        return view()->selectionModel() &&
               view()->selectionModel()->isRowSelected(row, view()->rootIndex());
    }
    bool selectRow(int row) override {
        if (row < 0 || row >= rowCount())
            return false;
        view()->selectRow(row);
        return true;
    }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int row) override {
        if (!view()->selectionModel() || row < 0 || row >= rowCount())
            return false;
        // The Rows flag widens the index in column 0 to the whole row, and Deselect leaves the
        // selection of other rows alone.
        view()->selectionModel()->select(view()->model()->index(row, 0, view()->rootIndex()),
                                         QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
        return true;
    }
    bool unselectColumn(int) override { return false; }
    // Dropped whatever the kind of change, even when the shape stays the same, as after a reset
    // with equal counts.
    void modelChange(QAccessibleTableModelChangeEvent*) override { forgetCells(); }

private:
    // The cast relies on checkTableFactory creating this class only for a CheckTableView.
    QTableView* view() const { return static_cast<QTableView*>(widget()); }
    int headerRows() const { return view()->horizontalHeader()->isHidden() ? 0 : 1; }
    int headerColumns() const { return view()->verticalHeader()->isHidden() ? 0 : 1; }
    QAccessibleInterface* headerAt(Qt::Orientation orientation, int section) const {
        if (shape_ != QSize(columnCount(), rowCount()))
            forgetCells();
        // Titles are keyed by section number alone, so the two orientations need separate maps;
        // column 0 and row 0 would otherwise collide.
        auto& ids = orientation == Qt::Horizontal ? columnTitles_ : rowTitles_;
        if (auto found = ids.constFind(section); found != ids.constEnd())
            return QAccessible::accessibleInterface(*found);
        auto* title = new HeaderCell(view(), orientation, section);
        ids.insert(section, QAccessible::registerAccessibleInterface(title));
        return title;
    }
    void forgetCells() const {
        for (auto* ids : {&cells_, &columnTitles_, &rowTitles_}) {
            // The entries go before the ids are cleared, because the ids are the only handle on
            // them.
            for (QAccessible::Id id : *ids)
                QAccessible::deleteAccessibleInterface(id);
            ids->clear();
        }
        shape_ = QSize(columnCount(), rowCount());
    }

    // Mutable because const queries such as child() and cellAt() fill the caches on first use.
    mutable QHash<int, QAccessible::Id> cells_;
    mutable QHash<int, QAccessible::Id> columnTitles_;
    mutable QHash<int, QAccessible::Id> rowTitles_;
    // Starts as the invalid size -1 by -1, which no table has, so the first lookup records the
    // real shape.
    mutable QSize shape_;
};

QAccessibleInterface* checkTableFactory(const QString& className, QObject* object) {
    // The name comes from the meta object, so it includes the namespace just as Qt reports it.
    // Returning null for other classes lets Qt go on to its other factories.
    if (className == QLatin1String(CheckTableView::staticMetaObject.className()) && object &&
        object->isWidgetType())
        return new CheckTableAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

} // namespace

void installCheckTableAccessible() {
    // The static local makes repeated calls harmless: the factory is installed once per process.
    static const bool installed = [] {
        QAccessible::installFactory(checkTableFactory);
        return true;
    }();
    (void)installed;
}

} // namespace zuz
