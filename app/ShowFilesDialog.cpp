#include "app/ShowFilesDialog.h"

#include "app/Listing.h"
#include "health/CacheTotal.h"
#include "platform/ByteCount.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QVBoxLayout>

namespace zuz {
namespace {

QString qtext(const std::string& text) {
    return QString::fromStdString(text);
}

// 12288 as "12,288".
std::string grouped(uint64_t number) {
    std::string digits = std::to_string(number);
    for (size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, ",");
    return digits;
}

std::string files(size_t count) {
    return grouped(count) + (count == 1 ? " file" : " files");
}

} // namespace

CandidateTableModel::CandidateTableModel(const ScanResult& result, QObject* parent)
    : QAbstractTableModel(parent) {
    rows_.reserve(result.candidates.size());
    for (const CacheCandidate& candidate : result.candidates)
        rows_.push_back({QString::fromStdString(pathBelowRoot(candidate)), candidate.bytes,
                         candidate.stamp.modifiedSeconds});
}

int CandidateTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

int CandidateTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : Column::columns;
}

QVariant CandidateTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || size_t(index.row()) >= rows_.size())
        return {};
    const Row& row = rows_[size_t(index.row())];
    if (role == Qt::UserRole) {
        switch (index.column()) {
        case path:
            return row.path;
        case size:
            return QVariant::fromValue<qulonglong>(row.bytes);
        case modified:
            return QVariant::fromValue<qlonglong>(row.modified);
        }
    } else if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        switch (index.column()) {
        case path:
            return row.path;
        case size:
            return qtext(platform::formatByteCount(row.bytes));
        case modified:
            return qtext(localIsoTime(row.modified));
        }
    } else if (role == Qt::TextAlignmentRole && index.column() == size) {
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    }
    return {};
}

QVariant CandidateTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case path:
        return QStringLiteral("Path");
    case size:
        return QStringLiteral("Size");
    case modified:
        return QStringLiteral("Modified");
    }
    return {};
}

QString CandidateTableModel::line(int row) const {
    const Row& r = rows_[size_t(row)];
    return r.path + QLatin1Char('\t') + QString::number(r.bytes) + QLatin1Char('\t') +
           qtext(localIsoTime(r.modified));
}

QString showFilesFooter(size_t count, uint64_t bytes, bool partial, size_t shown,
                        uint64_t shownBytes) {
    std::string text =
        files(count) + ", " + grouped(bytes) + " bytes: " + cacheSizeText(bytes, partial);
    if (shown != count)
        text += "; showing " + files(shown) + ", " + grouped(shownBytes) + " bytes";
    return qtext(text);
}

ShowFilesDialog::ShowFilesDialog(const ScanResult& result, QWidget* parent)
    : QDialog(parent), model_(new CandidateTableModel(result, this)),
      proxy_(new QSortFilterProxyModel(this)), table_(new QTableView(this)),
      filter_(new QLineEdit(this)), footer_(new QLabel(this)),
      copyButton_(new QPushButton(QStringLiteral("Copy"), this)), totalBytes_(result.bytes()),
      partial_(result.limited) {
    setObjectName("showFilesDialog");
    setWindowTitle(
        QString::fromUtf8(result.target.name().data(), qsizetype(result.target.name().size())) +
        QStringLiteral(": Files"));
    resize(820, 560);

    proxy_->setSourceModel(model_);
    proxy_->setSortRole(Qt::UserRole);
    proxy_->setFilterKeyColumn(CandidateTableModel::path);
    proxy_->setFilterCaseSensitivity(Qt::CaseInsensitive);

    // Fixed row heights and column widths: nothing measures thirty thousand rows.
    table_->setObjectName("showFilesTable");
    table_->setModel(proxy_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setWordWrap(false);
    table_->setShowGrid(false);
    table_->setAlternatingRowColors(true);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->verticalHeader()->setDefaultSectionSize(24);
    QHeaderView* header = table_->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(false);
    header->setSectionResizeMode(CandidateTableModel::path, QHeaderView::Stretch);
    header->resizeSection(CandidateTableModel::size, 100);
    header->resizeSection(CandidateTableModel::modified, 170);
    table_->setSortingEnabled(true);
    table_->sortByColumn(CandidateTableModel::path, Qt::AscendingOrder);

    filter_->setObjectName("showFilesFilter");
    filter_->setPlaceholderText(QStringLiteral("Filter by path"));
    filter_->setClearButtonEnabled(true);
    connect(filter_, &QLineEdit::textChanged, this, [this](const QString& text) {
        proxy_->setFilterFixedString(text);
        updateFooter();
    });

    footer_->setObjectName("showFilesFooter");
    footer_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    copyButton_->setObjectName("showFilesCopyButton");
    copyButton_->setAutoDefault(false);
    connect(copyButton_, &QPushButton::clicked, this, &ShowFilesDialog::copyToClipboard);
    auto* copy = new QShortcut(QKeySequence::Copy, table_, nullptr, nullptr, Qt::WidgetShortcut);
    connect(copy, &QShortcut::activated, this, &ShowFilesDialog::copyToClipboard);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(footer_, 1);
    bottom->addWidget(copyButton_);
    bottom->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(filter_);
    layout->addWidget(table_, 1);
    layout->addLayout(bottom);
    updateFooter();
    filter_->setFocus();
}

void ShowFilesDialog::updateFooter() {
    uint64_t shownBytes = 0;
    const int shown = proxy_->rowCount();
    if (shown != model_->rowCount()) {
        for (int row = 0; row < shown; ++row)
            shownBytes += model_->bytes(proxy_->mapToSource(proxy_->index(row, 0)).row());
    }
    footer_->setText(showFilesFooter(size_t(model_->rowCount()), totalBytes_, partial_,
                                     size_t(shown),
                                     shown == model_->rowCount() ? totalBytes_ : shownBytes));
}

QString ShowFilesDialog::copiedText() const {
    std::vector<int> rows;
    if (const QItemSelectionModel* selection = table_->selectionModel();
        selection && selection->hasSelection()) {
        for (const QModelIndex& index : selection->selectedRows())
            rows.push_back(index.row());
        std::sort(rows.begin(), rows.end());
    } else {
        for (int row = 0; row < proxy_->rowCount(); ++row)
            rows.push_back(row);
    }
    QString text;
    for (int row : rows)
        text += model_->line(proxy_->mapToSource(proxy_->index(row, 0)).row()) + QLatin1Char('\n');
    return text;
}

void ShowFilesDialog::copyToClipboard() const {
    if (QClipboard* clipboard = QApplication::clipboard())
        clipboard->setText(copiedText());
}

QPushButton* installShowFiles(QTableView* table, std::function<const ScanResult*(int row)> resultAt,
                              QWidget* parent) {
    auto* button = new QPushButton(QStringLiteral("Show Files…"), parent);
    button->setObjectName("showFilesButton");
    button->setEnabled(false);
    auto* action = new QAction(QStringLiteral("Show Files…"), table);
    action->setObjectName("showFilesAction");
    action->setEnabled(false);

    const auto selected = [table, resultAt]() -> const ScanResult* {
        const QItemSelectionModel* selection = table->selectionModel();
        if (!selection)
            return nullptr;
        const QModelIndexList rows = selection->selectedRows();
        return rows.isEmpty() ? nullptr : resultAt(rows.first().row());
    };
    const auto update = [button, action, selected] {
        const bool enabled = selected() != nullptr;
        button->setEnabled(enabled);
        action->setEnabled(enabled);
    };
    const auto show = [table, selected] {
        const ScanResult* result = selected();
        if (!result)
            return;
        // A copy of the scan's list: a new scan may replace the results while it is open.
        auto* dialog = new ShowFilesDialog(*result, table->window());
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->open();
    };
    QObject::connect(button, &QPushButton::clicked, table, show);
    QObject::connect(action, &QAction::triggered, table, show);
    QObject::connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, table,
                     update);
    QObject::connect(table->model(), &QAbstractItemModel::modelReset, table, update);

    table->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(table, &QWidget::customContextMenuRequested, table,
                     [table, action, update](const QPoint& at) {
                         const QModelIndex index = table->indexAt(at);
                         if (!index.isValid())
                             return;
                         table->selectRow(index.row());
                         update();
                         if (!action->isEnabled())
                             return;
                         QMenu menu(table);
                         menu.addAction(action);
                         menu.exec(table->viewport()->mapToGlobal(at));
                     });
    return button;
}

} // namespace zuz
