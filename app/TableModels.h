#pragma once

#include "engine/ScanRecords.h"
#include "health/HealthCheck.h"

#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <functional>
#include <vector>

namespace zuz {

// The "Daily Health" table over the controller's rows. `reload` rebuilds every cell; between
// reloads the row count stays what the view was last told.
class HealthTableModel : public QAbstractTableModel {
public:
    enum Column { healthName, healthStatus, healthDetail, columnCount_ };

    explicit HealthTableModel(const std::vector<HealthCheck>& checks, QObject* parent = nullptr);

    void reload();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    static const char* identifier(int column);

private:
    const std::vector<HealthCheck>& checks_;
    int rows_ = 0;
};

// The "Safe Cleanup" table over the controller's results, with the "selected" check boxes.
class CacheTableModel : public QAbstractTableModel {
public:
    enum Column { selected, name, size, description, columnCount_ };
    // Called with the row (the check box's tag) and the new tick state.
    using Toggle = std::function<void(int row, bool on)>;

    CacheTableModel(const std::vector<ScanResult>& results, Toggle toggle,
                    QObject* parent = nullptr);

    // Rebuilds every cell; the check boxes are enabled only when `busy` is clear.
    void reload(bool busy);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    static const char* identifier(int column);

private:
    const ScanResult* resultAt(int row) const;

    const std::vector<ScanResult>& results_;
    Toggle toggle_;
    int rows_ = 0;
    bool busy_ = false;
};

// Draws the check box of a cell centred, the way a column of check boxes looks on a Mac, and
// toggles it on a click or the space bar.
class CenteredCheckDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    static QRect checkRect(const QStyleOptionViewItem& option, const QWidget* widget);
    // The box itself, outlined so that an empty one shows on light and dark tables.
    static void paintCheckBox(QPainter* painter, const QRect& rect, bool on, bool enabled,
                              const QPalette& palette);
};

} // namespace zuz
