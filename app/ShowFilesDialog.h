#pragma once

#include "engine/ScanRecords.h"

#include <QAbstractTableModel>
#include <QDialog>
#include <QString>
#include <functional>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;

namespace zuz {

// One cache's candidates from a scan, one row each: path below the root, size, last modified.
// The display role gives the texts; Qt::UserRole the values the columns sort by.
class CandidateTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { path, size, modified, columns };

    CandidateTableModel(const ScanResult& result, QObject* parent);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    uint64_t bytes(int row) const { return rows_[size_t(row)].bytes; }
    // "<path>\t<bytes>\t<modified>", the line a copy gives.
    QString line(int row) const;

private:
    struct Row {
        QString path;
        uint64_t bytes;
        int64_t modified;
    };
    std::vector<Row> rows_;
};

// "Show Files…": the candidates of one cache as the latest scan found them, sortable by each
// column, filtered by typing, copied as text. The footer's count and total are the whole
// cache's, as its row shows them; a filter adds what it shows.
class ShowFilesDialog : public QDialog {
    Q_OBJECT
public:
    ShowFilesDialog(const ScanResult& result, QWidget* parent);

    QTableView* table() const { return table_; }
    QLineEdit* filterField() const { return filter_; }
    QLabel* footer() const { return footer_; }
    QPushButton* copyButton() const { return copyButton_; }
    // The selected rows as lines, or every row shown when none is selected, in the shown order.
    QString copiedText() const;

public slots:
    void copyToClipboard() const;

private:
    void updateFooter();

    CandidateTableModel* model_;
    QSortFilterProxyModel* proxy_;
    QTableView* table_;
    QLineEdit* filter_;
    QLabel* footer_;
    QPushButton* copyButton_;
    uint64_t totalBytes_;
    bool partial_;
};

// The footer of a cache's whole list: "3 files, 12,288 bytes: 12.3 KB" and " (partial)" as the
// cache's row shows it; `shown` and `shownBytes` are added while a filter hides rows.
QString showFilesFooter(size_t files, uint64_t bytes, bool partial, size_t shown,
                        uint64_t shownBytes);

// The "Show Files…" action of the cache table: a button (returned, to be placed beside the table)
// and the table's context menu on a row. Each opens the dialog for the selected row, as
// `resultAt` gives it (nothing for a row without a scan result); the button is enabled when it
// would.
QPushButton* installShowFiles(QTableView* table, std::function<const ScanResult*(int row)> resultAt,
                              QWidget* parent);

} // namespace zuz
